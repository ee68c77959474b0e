#pragma once
// The company choice dialog: the user picks one company database of the catalogue. A required
// step: closing it other than through OK ends the program.

#include <QDialog>
#include <functional>
#include <vector>

#include "setup/company_catalogue.h"

class QComboBox;
class QLabel;
class QPushButton;

class CompanyChoiceDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CompanyChoiceDialog(QWidget* owner);
  ~CompanyChoiceDialog() override;

  QLabel* bannerImage;
  QLabel* promptLabel;
  QComboBox* companyCombo;
  QPushButton* okButton;

  // While true, closing the dialog ends the program.
  bool closingEndsProgram = true;
  // Runs after the choice has been stored in the working state (the configuration window's
  // company set-up); the dialog stays hidden meanwhile.
  std::function<void()> onCompanyChosen;

  // Replaces the lines of companyCombo; each line keeps a reference to its entry.
  void setLines(const std::vector<CompanyLine>& lines);
  const CompanyEntry* selectedCompany() const;

  void onOkClicked();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
};
