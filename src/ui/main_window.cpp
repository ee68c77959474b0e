#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>

#include "archive/archive_format.h"
#include "archive/archive_inspection.h"
#include "archive/file_stream.h"
#include "common/deployment_settings.h"
#include "common/os/file_operations.h"
#include "common/platform.h"
#include "i18n/lang_store.h"
#include "i18n/locale_services.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "jobs/backup_outcome.h"
#include "jobs/folder_lock.h"
#include "jobs/job_results.h"
#include "session/connection.h"
#include "session/working_state.h"
#include "ui/archive_list.h"
#include "ui/job_messages.h"
#include "ui/password_prompt.h"
#include "ui/qt_job_ui.h"
#include "ui/wait_window.h"
#include "ui/window_job_progress.h"
#include "widgets/dialogs.h"
#include "widgets/form_style.h"
#include "widgets/screen_fit.h"

namespace {

QString ToQString(const std::string& s) { return QString::fromStdString(s); }

QFrame* MakePanel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
  return panel;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, bool bold) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->move(x, y);
  if (bold) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
  }
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QRect& r, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(r);
  // Enter clicks the focused button, as Space does.
  button->setAutoDefault(true);
  return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QRect& r) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(r);
  return edit;
}

constexpr QSize kDesignedSize(744, 572);
// Heights of the three bands at the designed size; the archive list takes what is left.
constexpr int kMiddleBandHeight = 67;
constexpr int kSettingsBandHeight = 150;
constexpr int kButtonBandHeight = 45;  // the lower band while the settings panel is hidden
// The upper band around the list (the list itself is 129 smaller), and its smallest height:
// the headers and three rows.
constexpr int kListBandExtra = 129;
constexpr int kSmallestList = 21 * 3 + 30;
// Narrower than this the list would hide the buttons beside and below it.
constexpr int kSmallestWidth = 600;
const int kDesignedColumnWidths[6] = {28, 130, 160, 90, 122, 150};

// The line feed before the carriage return is the order the product has always used.
const QString kParagraph = QStringLiteral("\n\r\n\r");
// Leads the confirmation's line about another company's archive.
const QString kWarningSign = QString(QChar(0x26A0));

}  // namespace

MainWindow::MainWindow(QWidget* configurationWindow)
    : QWidget(configurationWindow, Qt::Window), configurationWindow_(configurationWindow) {
  setObjectName("Form2");
  // The designed font: the grid's column widths hold a date, a file name and a version only in it.
  setFont(FormFont());
  content_ = ScrollingContent(this);
  content_->installEventFilter(this);

  archiveListPanel = MakePanel(content_, "AdvPanel2");
  inUseLabel = MakeLabel(archiveListPanel, "lblInUse", 10, 6, false);
  archiveStepLabel = MakeLabel(archiveListPanel, "Label7", 10, 30, true);
  makeBackupButton = MakeButton(archiveListPanel, "BitBtn5", QRect(410, 25, 163, 25), QString());
  fromListLabel = MakeLabel(archiveListPanel, "Label6", 10, 67, true);
  archiveGrid = new QTableWidget(archiveListPanel);
  archiveGrid->setObjectName("AdvStringGrid1");
  archiveGrid->setGeometry(8, 86, 729, 226);
  restoreChosenButton =
      MakeButton(archiveListPanel, "BitBtn3", QRect(285, 318, 151, 25), QString());
  QFont bold = restoreChosenButton->font();
  bold.setBold(true);
  restoreChosenButton->setFont(bold);

  fromFilePanel = MakePanel(content_, "AdvPanel3");
  fromFileLabel = MakeLabel(fromFilePanel, "Label8", 10, 12, true);
  restoreFromFileButton = MakeButton(fromFilePanel, "BitBtn2", QRect(285, 40, 151, 25), QString());

  settingsBar = MakePanel(content_, "AdvPanel4");
  changeSettingsButton = MakeButton(settingsBar, "BitBtn7", QRect(10, 11, 122, 25), QString());
  lastJobLabel = MakeLabel(settingsBar, "lblLastJob", 145, 16, false);
  settingsPanel = new QFrame(settingsBar);
  settingsPanel->setObjectName("AdvPanel1");
  settingsPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  settingsPanel->setLineWidth(2);
  settingsPanelCaption = new QLabel(settingsPanel);
  settingsPanelCaption->setObjectName("AdvPanel1Caption");
  settingsPanelCaption->setGeometry(2, 2, 740, 16);
  settingsPanelCaption->setAutoFillBackground(true);
  settingsPanelCaption->setBackgroundRole(QPalette::Mid);
  settingsPanelCaption->setIndent(6);
  archiveFolderLabel = MakeLabel(settingsPanel, "Label3", 26, 20, false);
  archiveFolderEdit = MakeEdit(settingsPanel, "Edit1", QRect(26, 36, 500, 21));
  archiveFolderEdit->setReadOnly(true);
  // Read-only fields still take the focus, so the keyboard can reach and copy the folder.
  browseArchiveFolderButton = MakeButton(settingsPanel, "BitBtn4", QRect(539, 36, 22, 21), "...");
  workingFolderLabel = MakeLabel(settingsPanel, "Label5", 26, 61, false);
  workingFolderEdit = MakeEdit(settingsPanel, "Edit4", QRect(26, 77, 500, 21));
  browseWorkingFolderButton = MakeButton(settingsPanel, "BitBtn6", QRect(539, 77, 22, 21), "...");
  settingsPanel->hide();

  localServerCheck = new QCheckBox(this);
  localServerCheck->setObjectName("CheckBox1");
  localServerCheck->hide();

  // Running from creation; it fires inside the start-up wait window's modal loop.
  startupTimer = new QTimer(this);
  startupTimer->setObjectName("Timer1");
  startupTimer->setInterval(100);
  connect(startupTimer, &QTimer::timeout, this, &MainWindow::onStartupTimer);

  SetupArchiveGrid(archiveGrid);
  archiveGrid->installEventFilter(this);
  UseFormFontThroughout(this);
  showPasswordPrompt = [](QWidget* owner) {
    PasswordPrompt box(owner);
    box.exec();
  };
  jobUi_ = std::make_unique<QtJobUi>();

  connect(makeBackupButton, &QPushButton::clicked, this, &MainWindow::onMakeBackupClicked);
  connect(archiveGrid, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { onArchiveDoubleClicked(row + 1, column); });
  connect(restoreChosenButton, &QPushButton::clicked, this, &MainWindow::onRestoreChosenClicked);
  connect(restoreFromFileButton, &QPushButton::clicked, this,
          &MainWindow::onRestoreFromFileClicked);
  connect(changeSettingsButton, &QPushButton::clicked, this, &MainWindow::onChangeSettingsClicked);
  connect(browseArchiveFolderButton, &QPushButton::clicked, this,
          &MainWindow::onBrowseArchiveFolderClicked);
  connect(browseWorkingFolderButton, &QPushButton::clicked, this,
          &MainWindow::onBrowseWorkingFolderClicked);

  // 1-2. Caption and texts (the caption keeps its text; the company in use has a line of its
  // own).
  setWindowTitle(ToQString(AppTitle) + " " + KRT_VERSION_TEXT);
  applyTexts();
  // 3. The server-is-local flag.
  TWorkingState& w = Work();
  localServerCheck->setChecked(w.serverIsLocal);
  // 4. The two folders.
  if (w.backupEngine) {
    archiveFolderEdit->setText(ToQString(w.backupEngine->backupSettings.archiveFolder));
    workingFolderEdit->setText(ToQString(w.backupEngine->backupSettings.workingFolder));
  }
  // 5. The configuration window stays hidden from now on.
  if (configurationWindow_) configurationWindow_->hide();
  // 6. Interactive statements wait 90 seconds; the jobs set their own limit.
  if (w.dbConnection) w.dbConnection->SetCommandTimeout(90);
  w.dbCommand.SetCommandTimeout(90);
  // 7. The start-up wait window, without an owner.
  startupWait = new WaitWindow();
  startupTimer->start();

  fitContentToControls();
  FitToScreen(this, kDesignedSize, true);
}

MainWindow::~MainWindow() { delete startupWait; }

void MainWindow::applyTexts() {
  archiveStepLabel->setText("3. " + ToQString(LangStore().Text(TextId::RestoreChoicesHeading)));
  makeBackupButton->setText(ToQString(LangStore().Text(TextId::MakeBackupNow)));
  fromListLabel->setText("- " + ToQString(LangStore().Text(TextId::RestoreFromListHeading)));
  fromFileLabel->setText("- " + ToQString(LangStore().Text(TextId::RestoreFromFileHeading)));
  restoreFromFileButton->setText(ToQString(LangStore().Text(TextId::RestoreFromFileButton)));
  changeSettingsButton->setText(ToQString(LangStore().Text(TextId::ChangeSettings)));
  settingsPanelCaption->setText(ToQString(LangStore().Text(TextId::SettingsPanelCaption)));
  archiveListPanel->setAccessibleName(ToQString(LangStore().Text(TextId::ArchiveListPanelName)));
  fromFilePanel->setAccessibleName(ToQString(LangStore().Text(TextId::FromFilePanelName)));
  archiveFolderLabel->setText(ToQString(LangStore().Text(TextId::ArchiveFolderCaption)));
  workingFolderLabel->setText(ToQString(LangStore().Text(TextId::WorkingFolderCaption)));
  restoreChosenButton->setText("OK");
  inUseLabel->setText(InUseText());
  inUseLabel->setToolTip(inUseLabel->text());
  // Names for what a screen reader could not tell from the caption; labels name their fields.
  restoreChosenButton->setAccessibleName(
      ToQString(LangStore().Text(TextId::RestoreChosenArchiveName)));
  archiveGrid->setAccessibleName(ToQString(LangStore().Text(TextId::ArchiveListName)));
  browseArchiveFolderButton->setAccessibleName(
      ToQString(LangStore().Text(TextId::ChooseArchiveFolderTitle)));
  browseWorkingFolderButton->setAccessibleName(
      ToQString(LangStore().Text(TextId::ChooseWorkingFolderTitle)));
  fromListLabel->setBuddy(archiveGrid);
  archiveFolderLabel->setBuddy(archiveFolderEdit);
  workingFolderLabel->setBuddy(workingFolderEdit);
  for (QLabel* l : {inUseLabel, archiveStepLabel, fromListLabel, fromFileLabel, archiveFolderLabel,
                    workingFolderLabel})
    l->adjustSize();
  // Alt + a letter reaches each command (the "..." buttons have no letter to offer).
  GiveMnemonics(
      {restoreChosenButton, makeBackupButton, restoreFromFileButton, changeSettingsButton});
  for (QPushButton* b :
       {makeBackupButton, restoreChosenButton, restoreFromFileButton, changeSettingsButton,
        browseArchiveFolderButton, browseWorkingFolderButton})
    FitCaption(b);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::Resize) layOutBands();
  if (watched == archiveGrid && event->type() == QEvent::KeyPress) {
    // Enter on a row is the restore button under the list, confirmation included.
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        key->modifiers() == Qt::NoModifier) {
      onRestoreChosenClicked();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::fitContentToControls() {
  // The content scrolls rather than let the lower band cover the list's buttons or cut a button.
  int width = kSmallestWidth;
  for (QPushButton* b :
       {makeBackupButton, restoreChosenButton, restoreFromFileButton, changeSettingsButton,
        browseArchiveFolderButton, browseWorkingFolderButton})
    width = std::max(width, b->geometry().right() + 10);
  const int lower = settingsPanel->isHidden() ? kButtonBandHeight : kSettingsBandHeight;
  content_->setMinimumSize(width, kSmallestList + kListBandExtra + kMiddleBandHeight + lower);
}

void MainWindow::layOutBands() {
  const int w = content_->width();
  const int h = content_->height();
  // Without the settings panel the lower band is only as high as its button.
  const int lower = settingsPanel->isHidden() ? kButtonBandHeight : kSettingsBandHeight;
  const int upper = h - kMiddleBandHeight - lower;
  archiveListPanel->setGeometry(0, 0, w, upper);
  inUseLabel->resize(std::min(inUseLabel->sizeHint().width(), w - 20), inUseLabel->height());
  archiveGrid->setGeometry(8, 86, w - 15, upper - kListBandExtra);
  restoreChosenButton->move(restoreChosenButton->x(), upper - 37);
  fromFilePanel->setGeometry(0, upper, w, kMiddleBandHeight);
  settingsBar->setGeometry(0, upper + kMiddleBandHeight, w, lower);
  const int lineLeft = changeSettingsButton->geometry().right() + 13;
  lastJobLabel->setGeometry(lineLeft, 16, std::max(0, w - lineLeft - 10),
                            lastJobLabel->sizeHint().height());
  // A long path would push the line past the window: it ends in "..." and shows whole as a tip.
  lastJobLabel->setText(lastJobLabel->fontMetrics().elidedText(
      lastJobLabel->toolTip(), Qt::ElideMiddle, lastJobLabel->width()));
  settingsPanel->setGeometry(0, kSettingsBandHeight - 105, w, 105);
  settingsPanelCaption->setGeometry(2, 2, w - 4, 16);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous() && !startupShown_) {
    startupShown_ = true;
    onFirstShow();
  }
}

void MainWindow::onFirstShow() {
  SetArchiveColumnWidths(archiveGrid, kDesignedColumnWidths);
  startupWait->ShowModal();
}

void MainWindow::onStartupTimer() {
  startupTimer->stop();
  refreshArchiveList();
  // The keyboard starts on the list, whose first row is the newest archive.
  archiveGrid->setFocus(Qt::OtherFocusReason);
  startupWait->Close();
}

void MainWindow::refreshArchiveList() {
  TWorkingState& w = Work();
  std::vector<ArchiveRow> rows;
  if (w.backupEngine)
    rows = ScanArchiveFolder(w.backupEngine->backupSettings.archiveFolder, w.dbType);
  FillArchiveGrid(archiveGrid, rows, DatabaseInUse());
}

void MainWindow::fillJobContext() {
  TWorkingState& w = Work();
  TJobContext& ctx = w.backupEngine->ctx;
  ctx.dbType = w.dbType;
  ctx.accessDB = w.serverOrFile;
  ctx.baseVersion = w.baseVersion;
  ctx.ui = jobUi_.get();
}

bool MainWindow::claimJobFolders(TJobFolderLocks& locks, const std::vector<std::string>& folders) {
  // A folder whose lock cannot be taken at all is left to the job, as it always was.
  std::vector<TJobFolder> wanted;
  for (const auto& f : folders) wanted.push_back({f, false});
  if (locks.Acquire(wanted, "krt", 0) != TLockOutcome::Busy) return true;
  const TLockHolder& holder = locks.Holder();
  std::string who = holder.program.empty() ? "?" : holder.program;
  if (holder.pid > 0) who += " (PID " + std::to_string(holder.pid) + ")";
  ShowErrorMessage(this, ToQString(LangStore().Text(TextId::FolderInUse) + "\n" +
                                   locks.RefusedFolder() + "\n" + who));
  return false;
}

bool MainWindow::reachServer() {
  std::string why;
  if (ReviveWorkConnection(Work(), &why) != TWorkConnection::Unreachable) return true;
  ShowJobOutcome(this, JobEnding::Failed, ToQString(LangStore().Text(TextId::ServerUnreachableNow)),
                 ToQString(why));
  return false;
}

void MainWindow::onMakeBackupClicked() {
  TWorkingState& w = Work();
  if (!w.backupEngine) return;
  TBackupEngine& backup = *w.backupEngine;
  const std::string archive = ArchiveFolderOrRoot(backup.backupSettings.archiveFolder);
  const std::string working = IncludeTrailingPathDelimiter(workingFolderEdit->text().toStdString());
  TJobFolderLocks locks;
  if (!claimJobFolders(locks, {archive, working}) || !reachServer()) return;
  fillJobContext();
  WindowJobProgress progress(w.dbType == TDbKind::Access ? TJobPlan::AccessBackup
                                                         : TJobPlan::SqlServerBackup);
  backup.ctx.progress = &progress;
  jobUi_->SetProgress(&progress);
  const TBackupOutcome outcome =
      backup.MakeBackup(w.dbCommand, archive, working, false, w.productDatabaseName);
  backup.ctx.progress = nullptr;
  jobUi_->SetProgress(nullptr);
  if (outcome.stopped) {
    // Nothing of a stopped backup stays: an archive put in place as the stop came goes too.
    std::vector<std::string> left = progress.RemoveFiles();
    if (!outcome.archive.empty() && !DeleteFileIfExists(outcome.archive))
      left.push_back(outcome.archive + ": " + file_system::LastErrorText());
    refreshArchiveList();
    reportStopped(TextId::BackupStopped, left);
    return;
  }
  refreshArchiveList();
  // A success is told on the main window's own line; a backup that did not succeed must never
  // look like one that did.
  if (outcome.code == Code(TBackupResult::Ok) ||
      outcome.code == Code(TBackupResult::TemporaryFileLeft))
    showJobLine(TextId::BackupMadeLine, QString(), outcome.archive);
  if (outcome.code == Code(TBackupResult::Ok)) return;
  if (outcome.code == Code(TBackupResult::TemporaryFileLeft)) {
    ShowJobOutcome(this, JobEnding::SucceededWithWarning,
                   ToQString(BackupFailureText(outcome.code)), LeftTemporaries(outcome.detail));
    return;
  }
  ShowJobOutcome(this, JobEnding::Failed, ToQString(BackupFailureText(outcome.code)),
                 FailureCause(outcome.connectionLost, outcome.detail));
}

void MainWindow::onArchiveDoubleClicked(int gridRow, int /*column*/) {
  if (gridRow <= 0) return;
  const int row = archiveGrid->currentRow();
  if (row < 0) return;
  const QTableWidgetItem* dateCell = archiveGrid->item(row, 1);
  const QTableWidgetItem* nameCell = archiveGrid->item(row, 2);
  if (!dateCell || dateCell->text().isEmpty() || !nameCell) return;
  TWorkingState& w = Work();
  if (!w.backupEngine) return;
  const QString question =
      ToQString(LangStore().Text(TextId::RestoreFromListQuestion)) + " " + dateCell->text() + "?";
  const std::string path = IncludeTrailingPathDelimiter(
                               ArchiveFolderOrRoot(w.backupEngine->backupSettings.archiveFolder)) +
                           nameCell->text().toStdString();
  restoreArchive(question, QString::fromStdString(path), true);
}

void MainWindow::onRestoreChosenClicked() {
  const int row = archiveGrid->currentRow();
  if (row < 0) return;
  onArchiveDoubleClicked(row + 1, archiveGrid->currentColumn());
}

void MainWindow::onRestoreFromFileClicked() {
  TWorkingState& w = Work();
  if (!w.backupEngine) return;
  const QString filter = ToQString(LangStore().Text(TextId::ArchiveFilesFilter)) + " (" +
                         QString::fromLatin1(kArchivePattern) + ");;" +
                         ToQString(LangStore().Text(TextId::AllFilesFilter)) + " (*)";
  const QString path = ChooseOpenFile(
      this, ToQString(ArchiveFolderOrRoot(w.backupEngine->backupSettings.archiveFolder)), filter);
  if (path.isEmpty()) return;
  // The header and the kind are checked before anything is asked: the restore would refuse the
  // archive only after the confirmation and the password.
  const TArchiveInspection archive = InspectArchive(path.toStdString());
  if (!archive.Accepted() || archive.info.dbType != w.dbType) {
    ShowErrorMessage(this, ToQString(LangStore().Text(TextId::NotAnArchiveOfThisKind)));
    return;
  }
  const QString question =
      ToQString(LangStore().Text(TextId::RestoreFromFileQuestion)) + " " + path + "?";
  restoreArchive(question, path, false);
}

QString MainWindow::InUseText() {
  const TWorkingState& w = Work();
  QString database =
      ToQString(LangStore().Text(TextId::DatabaseInUse)) + " " +
      ToQString(w.dbType == TDbKind::Access ? w.serverOrFile : w.productDatabaseName);
  // The user's trust replaces the certificate check; the line in use says so as long as it holds.
  if (w.dbType == TDbKind::SqlServer && w.serverTrustedUnchecked)
    database +=
        "    " + kWarningSign + " " + ToQString(LangStore().Text(TextId::ServerTrustedUnchecked));
  if (w.companyName.empty()) return database;
  return ToQString(LangStore().Text(TextId::CompanyInUse)) + " " + ToQString(w.companyName) +
         "    " + database;
}

QString MainWindow::overwrittenByRestore(const QString& path) {
  TWorkingState& w = Work();
  // An Access restore replaces the file in use; a server restore goes over the database the
  // archive names, whichever company is in use.
  if (w.dbType == TDbKind::Access)
    return ToQString(LangStore().Text(TextId::RestoreOverwritesFile)) + " " +
           ToQString(w.serverOrFile);
  const TArchiveInspection archive = InspectArchive(path.toStdString());
  if (!archive.Accepted()) return QString();
  const QString database = ToQString(archive.info.databaseName);
  QString lines;
  // All companies share one archive folder: another company's archive must stand out before Yes.
  if (IsOtherDatabase(database, DatabaseInUse()))
    lines = kWarningSign + " " + ToQString(LangStore().Text(TextId::OtherCompanyArchive)) + " " +
            database + ". " + ToQString(LangStore().Text(TextId::DatabaseOpenNow)) + " " +
            DatabaseInUse() + ".\n";
  return lines + ToQString(LangStore().Text(TextId::RestoreOverwritesDatabase)) + " " + database +
         " " + ToQString(LangStore().Text(TextId::RestoreOnServer)) + " " +
         ToQString(w.serverOrFile);
}

QString MainWindow::DatabaseInUse() {
  const TWorkingState& w = Work();
  return w.dbType == TDbKind::SqlServer ? ToQString(w.productDatabaseName) : QString();
}

void MainWindow::restoreArchive(const QString& question, const QString& path, bool fromList) {
  TWorkingState& w = Work();
  const QString caption = ToQString(LangStore().Text(TextId::RestoreConfirmCaption));
  const QString target = overwrittenByRestore(path);
  if (!AskYesNoWarning(this, caption,
                       question + (target.isEmpty() ? QString() : "\n" + target) + kParagraph +
                           ToQString(LangStore().Text(TextId::RestoreWarning)))) {
    return;
  }
  TBackupEngine& backup = *w.backupEngine;
  SecureWipe(backup.restorePassword);
  backup.restorePassword.clear();
  showPasswordPrompt(this);
  if (fromList) backup.backupSettings.workingFolder = workingFolderEdit->text().toStdString();
  const std::string archivePath = path.toStdString();
  const std::string archiveFolder = FolderOf(archivePath);
  const std::string working = IncludeTrailingPathDelimiter(backup.backupSettings.workingFolder);
  TJobFolderLocks locks;
  if (!claimJobFolders(locks, {archiveFolder, working}) || !reachServer()) {
    SecureWipe(backup.restorePassword);
    backup.restorePassword.clear();
    return;
  }
  fillJobContext();
  TRestoreRequest request;
  request.archivePath = archivePath;
  request.password = backup.restorePassword;  // empty: the archive pass phrase
  SecureWipe(backup.restorePassword);
  backup.restorePassword.clear();
  request.workingFolder = backup.backupSettings.workingFolder;
  request.dbType = w.dbType;
  request.accessDB = w.serverOrFile;
  request.setRestrictedUser = w.setRestrictedUser;
  request.keepDump = w.keepRestoreDump;
  // A restore killed while the database is restricted leaves a note the next krt-archive run
  // acts on.
  if (w.dbType == TDbKind::SqlServer && locks.Holds(working)) {
    request.restrictionNotesFolder = working;
    request.serverName = w.serverOrFile;
  }
  WindowJobProgress progress(w.dbType == TDbKind::Access ? TJobPlan::AccessRestore
                                                         : TJobPlan::SqlServerRestore);
  request.progress = &progress;
  jobUi_->SetProgress(&progress);
  const TRestoreOutcome outcome = backup.RestoreBackup(w.dbCommand, w.dbDataSet, request);
  jobUi_->SetProgress(nullptr);
  const QString text = ToQString(jobUi_->TakeMessage());
  if (outcome.stopped) {
    // A dump kept after the Access file was partly overwritten is the only whole copy left.
    reportStopped(TextId::RestoreStopped, progress.RemoveFiles(outcome.aftermath.keptDump));
    return;
  }
  const bool restored = outcome.code == Code(TRestoreResult::Ok) ||
                        outcome.code == Code(TRestoreResult::TemporaryFileLeft);
  if (restored) {
    const TArchiveInspection archive = InspectArchive(archivePath);
    const std::string what = w.dbType == TDbKind::Access ? w.serverOrFile
                             : archive.Accepted()        ? archive.info.databaseName
                                                         : std::string();
    showJobLine(TextId::RestoredLine, ToQString(what), archivePath);
  }
  if (outcome.code == Code(TRestoreResult::Ok)) {
    // Told on the main window's line, with no window in the way.
  } else if (outcome.code == Code(TRestoreResult::TemporaryFileLeft)) {
    ShowJobOutcome(this, JobEnding::SucceededWithWarning, text, LeftTemporaries(outcome.detail));
  } else {
    ShowJobOutcome(this, JobEnding::Failed, text,
                   FailureCause(outcome.connectionLost, outcome.detail));
  }
}

void MainWindow::showJobLine(uint32_t lead, const QString& what, const std::string& archivePath) {
  const QFileInfo file(ToQString(archivePath));
  const QLocale locale(ToQString(LocaleNameOfLCID(LangStore().CurrentLCID)));
  QStringList parts;
  if (!what.isEmpty()) parts << what;
  parts << file.fileName()
        << locale.formattedDataSize(file.size(), 1, QLocale::DataSizeTraditionalFormat);
  if (const TArchiveInspection archive = InspectArchive(archivePath); archive.Accepted())
    parts << RegionalDateTimeText(archive.info.date);
  // The whole line stays as the tip; the label shows what fits of it (see layOutBands).
  lastJobLabel->setToolTip(ToQString(LangStore().Text(lead)) + " " + parts.join(", "));
  layOutBands();
}

void MainWindow::reportStopped(uint32_t message, const std::vector<std::string>& left) {
  const QString text = ToQString(LangStore().Text(message));
  if (left.empty()) {
    ShowInformation(this, text + "\n\n" + ToQString(LangStore().Text(TextId::StoppedFilesRemoved)));
    return;
  }
  std::string lines;
  for (const std::string& f : left) lines += (lines.empty() ? "" : "\n") + f;
  ShowWarning(this, text + "\n\n" + LeftTemporaries(lines));
}

void MainWindow::onChangeSettingsClicked() {
  settingsPanel->setVisible(settingsPanel->isHidden());
  fitContentToControls();
  layOutBands();
}

void MainWindow::onBrowseArchiveFolderClicked() {
  const QString dir =
      ChooseFolder(this, ToQString(LangStore().Text(TextId::ChooseArchiveFolderTitle)),
                   archiveFolderEdit->text());
  if (dir.isEmpty() || !Work().backupEngine) return;
  Work().backupEngine->backupSettings.archiveFolder = dir.toStdString();
  archiveFolderEdit->setText(dir);
  refreshArchiveList();
}

void MainWindow::onBrowseWorkingFolderClicked() {
  const QString dir =
      ChooseFolder(this, ToQString(LangStore().Text(TextId::ChooseWorkingFolderTitle)),
                   workingFolderEdit->text());
  if (dir.isEmpty() || !Work().backupEngine) return;
  Work().backupEngine->backupSettings.workingFolder = dir.toStdString();
  workingFolderEdit->setText(dir);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Closing the main window closes the configuration window and so ends the program. A hidden
  // window's close does not end the event loop by itself, so end it here.
  if (!configurationWindow_ || configurationWindow_->close()) QCoreApplication::quit();
}
