/*
 * Builds the folder choice dialog inside a scrolling content widget, fills the working and archive
 * folder edits from the backup engine's settings in the working state, and hides the owner. The
 * default-folders box is offered only when both folders are known, and checking it disables the
 * edits and their labels. The browse buttons open the folder browser at the current edit text and
 * keep the old text when it returns nothing. Next needs a working folder, writes both edits back
 * into the backup settings and accepts. Closing by the frame or Escape while closingEndsProgram is
 * set calls EndProcess(0).
 */
#include "catalog/folder_choice_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "session/working_state.h"
#include "widgets/dialogs.h"
#include "widgets/form_style.h"
#include "widgets/pictures.h"
#include "widgets/screen_fit.h"

namespace {
QString ToQString(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

FolderChoiceDialog::FolderChoiceDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("ChooseFolderForm");
  setFont(FormFont());
  QWidget* content = ScrollingContent(this);
  content->setFixedSize(424, 315);

  bannerImage = new QLabel(content);
  bannerImage->setObjectName("Image1");
  bannerImage->setGeometry(0, 0, 424, 69);
  bannerImage->setPixmap(BannerPicture());
  bannerImage->setScaledContents(true);
  closingEndsProgram = true;

  footerImage = new QLabel(content);
  footerImage->setObjectName("imgStopka");
  footerImage->setGeometry(0, 315 - 42, 424, 42);
  footerImage->setPixmap(FooterPicture());
  footerImage->setScaledContents(true);

  // Captions start empty and are filled from the language store further down, after SetCharset.
  useDefaultFoldersCheck = new QCheckBox(QString(), content);
  useDefaultFoldersCheck->setObjectName("CheckBox1");
  useDefaultFoldersCheck->setGeometry(41, 92, 168, 17);
  workingFolderLabel = new QLabel(QString(), content);
  workingFolderLabel->setObjectName("Label1");
  workingFolderLabel->move(41, 122);
  workingFolderEdit = new QLineEdit(content);
  workingFolderEdit->setObjectName("Edit1");
  workingFolderEdit->setGeometry(56, 141, 313, 21);
  browseWorkingFolderButton = new QPushButton("...", content);
  browseWorkingFolderButton->setObjectName("BitBtn1");
  browseWorkingFolderButton->setGeometry(375, 139, 24, 25);
  archiveFolderLabel = new QLabel(QString(), content);
  archiveFolderLabel->setObjectName("Label4");
  archiveFolderLabel->move(41, 173);
  archiveFolderEdit = new QLineEdit(content);
  archiveFolderEdit->setObjectName("Edit4");
  archiveFolderEdit->setGeometry(56, 192, 313, 21);
  browseArchiveFolderButton = new QPushButton("...", content);
  browseArchiveFolderButton->setObjectName("BitBtn2");
  browseArchiveFolderButton->setGeometry(375, 190, 24, 25);
  nextButton = new QPushButton("Dalej", content);
  nextButton->setObjectName("BitBtn3");
  nextButton->setGeometry(176, 224, 75, 25);
  nextButton->setDefault(true);

  QFont bold = FormFont();
  bold.setBold(true);
  workingFolderLabel->setFont(bold);
  archiveFolderLabel->setFont(bold);
  UseFormFontThroughout(this);

  for (QWidget* w :
       {static_cast<QWidget*>(workingFolderLabel), static_cast<QWidget*>(useDefaultFoldersCheck),
        static_cast<QWidget*>(archiveFolderLabel), static_cast<QWidget*>(nextButton)})
    SetCharset(w);
  useDefaultFoldersCheck->setText(ToQString(LangStore().Text(TextId::UseDefaultFolders)));
  // The "2.1 " and "2.2 " prefixes number the two folder steps; the rest of each heading comes
  // from the language store.
  workingFolderLabel->setText("2.1 " +
                              ToQString(LangStore().Text(TextId::SpecifyWorkingFolderHeading)));
  archiveFolderLabel->setText("2.2 " +
                              ToQString(LangStore().Text(TextId::SpecifyArchiveFolderHeading)));
  nextButton->setText(ToQString(LangStore().Text(TextId::ConfirmButton)));
  // Sized once their texts are set, because move() gave them only a position.
  workingFolderLabel->adjustSize();
  archiveFolderLabel->adjustSize();
  workingFolderLabel->setBuddy(workingFolderEdit);
  archiveFolderLabel->setBuddy(archiveFolderEdit);
  // The browse buttons show only "...", so their accessible names carry the same titles as the
  // folder browsers they open.
  browseWorkingFolderButton->setAccessibleName(
      ToQString(LangStore().Text(TextId::ChooseWorkingFolderTitle)));
  browseArchiveFolderButton->setAccessibleName(
      ToQString(LangStore().Text(TextId::ChooseArchiveFolderTitle)));
  FitCaption(useDefaultFoldersCheck);
  FitCaption(nextButton);
  setWindowTitle(VersionCaption());

  if (TBackupEngine* backup = Work().backupEngine.get()) {
    workingFolderEdit->setText(ToQString(backup->backupSettings.workingFolder));
    archiveFolderEdit->setText(ToQString(backup->backupSettings.archiveFolder));
  }
  // Both folders must be known: with only the working folder filled, the box starts unchecked and
  // disabled, and the edits stay enabled for the user.
  const bool defaults =
      !workingFolderEdit->text().isEmpty() && !archiveFolderEdit->text().isEmpty();
  useDefaultFoldersCheck->setChecked(defaults);
  useDefaultFoldersCheck->setEnabled(defaults);
  setFieldsEnabled(!defaults);

  connect(browseWorkingFolderButton, &QPushButton::clicked, this,
          [this] { onBrowseWorkingFolderClicked(); });
  connect(browseArchiveFolderButton, &QPushButton::clicked, this,
          [this] { onBrowseArchiveFolderClicked(); });
  connect(useDefaultFoldersCheck, &QCheckBox::clicked, this,
          [this] { onUseDefaultFoldersClicked(); });
  connect(nextButton, &QPushButton::clicked, this, [this] { onNextClicked(); });

  FitToScreen(this, QSize(424, 315), false);
  if (owner) owner->hide();
}

FolderChoiceDialog::~FolderChoiceDialog() = default;

void FolderChoiceDialog::setFieldsEnabled(bool enabled) {
  workingFolderEdit->setEnabled(enabled);
  archiveFolderEdit->setEnabled(enabled);
  workingFolderLabel->setEnabled(enabled);
  archiveFolderLabel->setEnabled(enabled);
}

QString FolderChoiceDialog::chooseFolder(const QString& caption, const QString& startFolder) {
  return ::ChooseFolder(this, caption, startFolder);
}

void FolderChoiceDialog::onBrowseWorkingFolderClicked() {
  // The browser starts at the folder already typed in the edit.
  const QString dir = chooseFolder(ToQString(LangStore().Text(TextId::ChooseWorkingFolderTitle)),
                                   workingFolderEdit->text());
  // An empty result leaves the field as it was.
  if (!dir.isEmpty()) workingFolderEdit->setText(dir);
}

void FolderChoiceDialog::onBrowseArchiveFolderClicked() {
  const QString dir = chooseFolder(ToQString(LangStore().Text(TextId::ChooseArchiveFolderTitle)),
                                   archiveFolderEdit->text());
  if (!dir.isEmpty()) archiveFolderEdit->setText(dir);
}

void FolderChoiceDialog::onUseDefaultFoldersClicked() {
  setFieldsEnabled(!useDefaultFoldersCheck->isChecked());
}

void FolderChoiceDialog::onNextClicked() {
  // Only the working folder is required; an empty archive folder is written as empty text.
  if (workingFolderEdit->text().isEmpty()) {
    ShowWarning(this, ToQString(LangStore().Text(TextId::WorkingFolderMissing)));
    return;
  }
  // Without a backup engine the choice is dropped, yet the dialog still accepts.
  if (TBackupEngine* backup = Work().backupEngine.get()) {
    backup->backupSettings.archiveFolder = archiveFolderEdit->text().toStdString();
    backup->backupSettings.workingFolder = workingFolderEdit->text().toStdString();
  }
  // Cleared just before accept so the closing that follows does not end the program.
  closingEndsProgram = false;
  accept();
}

void FolderChoiceDialog::closeEvent(QCloseEvent* event) {
  if (closingEndsProgram) {
    // closeEvent and reject both test and clear the flag before EndProcess, so this dialog calls
    // EndProcess at most once.
    closingEndsProgram = false;
    EndProcess(0);
  }
  QDialog::closeEvent(event);
}

void FolderChoiceDialog::reject() {
  // Escape closes a dialog without a close event; it is a way out like any other.
  if (closingEndsProgram) {
    closingEndsProgram = false;
    EndProcess(0);
  }
  QDialog::reject();
}
