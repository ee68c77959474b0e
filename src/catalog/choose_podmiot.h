#pragma once
// The company choice dialog: the user picks one company database of the catalogue. A required
// step: closing it other than through OK ends the program.

#include <QDialog>
#include <functional>
#include <vector>

#include "podmiot_manager.h"

class QComboBox;
class QLabel;
class QPushButton;

class TChoosePodmiot : public QDialog {
  Q_OBJECT
 public:
  explicit TChoosePodmiot(QWidget* owner);
  ~TChoosePodmiot() override;

  QLabel* Image1;
  QLabel* Label1;
  QComboBox* ComboBox1;
  QPushButton* BitBtn1;

  // While true, closing the dialog ends the program.
  bool cc = true;
  // Runs after the choice has been stored in the working state (the configuration window's
  // company set-up); the dialog stays hidden meanwhile.
  std::function<void()> getBaseSettings;

  // Replaces the lines of ComboBox1; each line keeps a reference to its entry.
  void SetLines(const std::vector<TPodmiotLine>& lines);
  const TPodmiotRec* SelectedPodmiot() const;

  void BitBtn1Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
};
