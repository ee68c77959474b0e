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

class FolderChoiceDialog : public QDialog {
  Q_OBJECT
 public:
  // Fills the fields from the engine object's backup settings and hides the owner.
  explicit FolderChoiceDialog(QWidget* owner);
  ~FolderChoiceDialog() override;

  QLabel* bannerImage;
  QLabel* footerImage;
  QCheckBox* useDefaultFoldersCheck;
  QLabel* workingFolderLabel;
  QLineEdit* workingFolderEdit;
  QPushButton* browseWorkingFolderButton;
  QLabel* archiveFolderLabel;
  QLineEdit* archiveFolderEdit;
  QPushButton* browseArchiveFolderButton;
  QPushButton* nextButton;

  // While true, closing the dialog ends the program.
  bool closingEndsProgram = true;

  // The folder browser opened at startFolder.
  QString chooseFolder(const QString& caption, const QString& startFolder);
  void onBrowseWorkingFolderClicked();
  void onBrowseArchiveFolderClicked();
  void onUseDefaultFoldersClicked();
  void onNextClicked();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void setFieldsEnabled(bool enabled);
};
