#pragma once
// The folder choice dialog: the user confirms or sets the working folder (where the server
// writes and reads its backup files) and the archive folder. A required step: closing it
// other than through its confirm button ends the program.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TChooseFolderForm : public QDialog {
  Q_OBJECT
 public:
  // Fills the fields from the engine object's backup settings and hides the owner.
  explicit TChooseFolderForm(QWidget* owner);
  ~TChooseFolderForm() override;

  QLabel* Image1;
  QLabel* imgStopka;
  QCheckBox* CheckBox1;
  QLabel* Label1;
  QLineEdit* Edit1;  // working folder
  QPushButton* BitBtn1;
  QLabel* Label4;
  QLineEdit* Edit4;  // archive folder
  QPushButton* BitBtn2;
  QPushButton* BitBtn3;

  // While true, closing the dialog ends the program.
  bool cc = true;

  QString ChooseDir(const QString& Caption);
  void BitBtn1Click();
  void BitBtn2Click();
  void CheckBox1Click();
  void BitBtn3Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void SetFieldsEnabled(bool enabled);
};
