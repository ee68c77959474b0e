/*
 * Tests drive the main window's backup and restore commands through MainWindowFixture: they click
 * its buttons and read back the message boxes, confirmations and password prompts that the fixture
 * records through the dialog hooks instead of showing them. Most tests work on a copy of an Access
 * file or on hand-written archive headers in the fixture's scratch folders. Several tests repeat
 * their checks under the languages with LCIDs 2057 and 1045, then switch back to 2057 so that
 * later tests start from it. Expected texts are built from the language store by text id, so the
 * same checks hold in either language.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "access_fixtures.h"
#include "common/deployment_settings.h"
#include "common/platform.h"
#include "gui_test_support.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "jobs/backup_outcome.h"
#include "jobs/restore_messages.h"
#include "session/working_state.h"
#include "ui/window_job_progress.h"
#include "undeletable_temporary.h"
#include "widgets/dialogs.h"
#include "widgets/form_style.h"

namespace {

// Reads the catalogue on every call, so the text follows the language last set by SwitchLanguage.
QString T(uint32_t id) { return QString::fromStdString(LangStore().Text(id)); }

class Commands : public ::testing::Test, public MainWindowFixture {
 protected:
  // Returns an empty string when the cell has no item, so a check on an empty archive list
  // compares against "" instead of dereferencing null.
  QString Cell(int row, int column) const {
    const QTableWidgetItem* item = mainWindow->archiveGrid->item(row, column);
    return item ? item->text() : QString();
  }
  // Access mode on a copy of a real Access file.
  std::string UseAccessDatabase() {
    // The copy goes into the work folder, so it is a different file from the fixture and a restore
    // can overwrite it.
    const std::string db = work + "company.mdb";
    QFile::copy(QString::fromStdString(AccessFixturePath("company-2000.mdb")),
                QString::fromStdString(db));
    // Owner read and write are set whatever permissions the fixture file carries, because the
    // tests truncate this file and restores write it back.
    QFile::setPermissions(QString::fromStdString(db), QFile::ReadOwner | QFile::WriteOwner);
    Work().dbType = TDbKind::Access;
    Work().serverOrFile = db;
    return db;
  }
};

// A missing source file fails the backup with one critical message; Cell(0, 2) is empty because no
// archive row was added.
TEST_F(Commands, FailedBackupIsReported) {
  Work().dbType = TDbKind::Access;
  Work().serverOrFile = work + "missing.mdb";  // the copy has nothing to copy: code 2
  ShowMainWindow();
  mainWindow->makeBackupButton->click();
  ASSERT_EQ(messages.size(), 1u);
  // The catalogue's text, then the cause the job reports.
  const int32_t failed = Code(TBackupResult::CompressedFileFailed);
  EXPECT_TRUE(messages[0].startsWith(QString::fromStdString(BackupFailureText(failed)) + "\n\n" +
                                     T(TextId::FailureCause) + " "))
      << messages[0].toStdString();
  // Pins the shape of a failure text: the BackupFailed words, a space, the code's number, a colon
  // and the code's own text.
  EXPECT_EQ(BackupFailureText(failed), LangStore().Text(TextId::BackupFailed) + " 2: " +
                                           LangStore().Text(TextId::BackupCompressedFileFailed));
  EXPECT_EQ(icons, std::vector<QMessageBox::Icon>{QMessageBox::Critical});
  EXPECT_EQ(Cell(0, 2), "");
}

// The archive folder "gone/" is never created, so the backup fails at creating it and the system
// reason is ENOENT.
TEST_F(Commands, AFailedBackupNamesTheFolderItCouldNotUse) {
  UseAccessDatabase();
  const std::string gone = archives + "gone/";
  Work().backupEngine->backupSettings.archiveFolder = gone;
  ShowMainWindow();
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    // Cleared in each round so that the size and icon checks count only this language's click.
    messages.clear();
    icons.clear();
    mainWindow->makeBackupButton->click();
    ASSERT_EQ(messages.size(), 1u);
    // The catalogue's text first, then the cause: the step in the user's words, the folder and
    // the system's reason.
    EXPECT_TRUE(messages[0].startsWith(T(TextId::BackupFailed) + " ")) << messages[0].toStdString();
    const QString cause = "\n\n" + T(TextId::FailureCause) + " " + T(TextId::CreatingWord) + " " +
                          QString::fromStdString(gone);
    // Greater than zero, not zero or above: the cause must come after the catalogue text, never at
    // the start.
    EXPECT_GT(messages[0].indexOf(cause), 0) << messages[0].toStdString();
    // The system's reason comes last, in the local 8-bit encoding that strerror returns.
    EXPECT_TRUE(messages[0].endsWith(QString::fromLocal8Bit(std::strerror(ENOENT))))
        << messages[0].toStdString();
    EXPECT_EQ(icons, std::vector<QMessageBox::Icon>{QMessageBox::Critical});
  }
  SwitchLanguage(2057);
}

// Runs without a window: each code from ServerOrCopyFailed to DatabaseNameTooLong needs a
// non-empty text, and Ok gives no text at all.
TEST(BackupOutcome, EveryCodeHasItsOwnText) {
  EXPECT_EQ(BackupFailureText(Code(TBackupResult::Ok)), "");
  const int32_t leftover = Code(TBackupResult::TemporaryFileLeft);
  for (int32_t code = Code(TBackupResult::ServerOrCopyFailed);
       code <= Code(TBackupResult::DatabaseNameTooLong); ++code) {
    ASSERT_FALSE(BackupCodeText(code).empty()) << code;
    // The leftover code is formatted differently and is checked on its own below.
    if (code == leftover) continue;
    EXPECT_EQ(BackupFailureText(code), LangStore().Text(TextId::BackupFailed) + " " +
                                           std::to_string(code) + ": " + BackupCodeText(code));
  }
  // The archive exists: a leftover temporary file is no failed backup.
  EXPECT_EQ(BackupFailureText(leftover), LangStore().Text(TextId::BackupTemporaryFileLeft) + " (" +
                                             LangStore().Text(TextId::ErrorCodeWords) + " 10)");
  // A code outside the range, such as 99, gets only the number, with no colon and no code text.
  EXPECT_EQ(BackupFailureText(99), LangStore().Text(TextId::BackupFailed) + " 99");
  // The words around the code are the user's language's too.
  SwitchLanguage(1045);
  EXPECT_NE(BackupFailureText(leftover).find("(kod błędu 10)"), std::string::npos)
      << BackupFailureText(leftover);
  EXPECT_NE(RestoreOutcomeText(Code(TRestoreResult::TemporaryFileLeft), {}).find("(kod błędu 10)"),
            std::string::npos);
  SwitchLanguage(2057);
}

// A full round trip: back up the Access copy, spoil it, restore it from the list with an empty
// password, and get the original bytes back.
TEST_F(Commands, BackupThenRestoreFromTheListWithAnEmptyPrompt) {
  const std::string db = UseAccessDatabase();
  const std::string original = ReadFileBytes(db);
  ShowMainWindow();
  mainWindow->makeBackupButton->click();
  // Success is told on the main window's line, not in a message box.
  ASSERT_TRUE(messages.empty()) << messages[0].toStdString();
  ASSERT_EQ(mainWindow->archiveGrid->rowCount(), 1);
  // The first row: number 1, a name of the form bck*.kbk, the kind joined with the base version
  // set by the fixture, and the database name.
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_TRUE(Cell(0, 2).startsWith("bck") && Cell(0, 2).endsWith(".kbk"));
  EXPECT_EQ(Cell(0, 3), "Access 3.1.2.7");
  EXPECT_EQ(Cell(0, 4), "vindle");
  EXPECT_EQ(Cell(0, 5), "-");

  // The file is overwritten after the backup, so only a real restore can make its bytes match the
  // original again.
  std::ofstream(db, std::ios::binary | std::ios::trunc) << "changed after the backup";
  mainWindow->archiveGrid->setCurrentCell(0, 0);
  mainWindow->restoreChosenButton->click();
  ASSERT_EQ(questions.size(), 1u);
  // The confirmation is the list question with the row's date cell and "?", a line naming the file
  // to be overwritten, then "\n\r\n\r" and the warning.
  EXPECT_EQ(questions[0], T(TextId::RestoreFromListQuestion) + " " + Cell(0, 1) + "?\n" +
                              T(TextId::RestoreOverwritesFile) + " " + QString::fromStdString(db) +
                              "\n\r\n\r" + T(TextId::RestoreWarning));
  // promptTyping is empty, so the prompt opens once and OK is pressed with nothing typed.
  EXPECT_EQ(prompts, 1);
  EXPECT_TRUE(messages.empty()) << messages[0].toStdString();
  EXPECT_TRUE(mainWindow->lastJobLabel->toolTip().startsWith(
      T(TextId::RestoredLine) + " " + QString::fromStdString(db) + ", " + Cell(0, 2) + ", "))
      << mainWindow->lastJobLabel->toolTip().toStdString();
  EXPECT_EQ(ReadFileBytes(db), original);
  EXPECT_TRUE(Work().backupEngine->restorePassword.empty());  // not kept after the restore
}

TEST_F(Commands, WrongPasswordRestoresNothing) {
  const std::string db = UseAccessDatabase();
  ShowMainWindow();
  mainWindow->makeBackupButton->click();
  ASSERT_TRUE(messages.empty());
  std::ofstream(db, std::ios::binary | std::ios::trunc) << "current";
  // The fixture types this into the prompt on each restore attempt below.
  promptTyping = "not the pass phrase";
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    messages.clear();
    icons.clear();
    mainWindow->archiveGrid->setCurrentCell(0, 0);
    mainWindow->restoreChosenButton->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].toStdString(), RestoreOutcomeText(Code(TRestoreResult::WrongPassword)));
    EXPECT_EQ(icons, std::vector<QMessageBox::Icon>{QMessageBox::Critical});
    EXPECT_EQ(ReadFileBytes(db), "current");
    // Nothing of the attempt stays beside the archive (the folder's lock file is kept).
    EXPECT_EQ(QDir(QString::fromStdString(archives)).entryList({"*.kbk*"}, QDir::Files),
              QStringList{Cell(0, 2)});
  }
  SwitchLanguage(2057);
}

// A folder typed in the settings is stored only when the restore is confirmed, and it is stored as
// typed.
TEST_F(Commands, TypedWorkingFolderIsStoredUnchangedByARestoreFromTheList) {
  UseAccessDatabase();
  ShowMainWindow();
  mainWindow->makeBackupButton->click();
  ASSERT_TRUE(messages.empty());
  // The typed text drops the trailing '/', so the checks can tell the typed value from the
  // fixture's value.
  mainWindow->workingFolderEdit->setText(QString::fromStdString(work.substr(0, work.size() - 1)));
  mainWindow->archiveGrid->setCurrentCell(0, 0);
  answerYes = false;
  mainWindow->restoreChosenButton->click();
  EXPECT_EQ(Work().backupEngine->backupSettings.workingFolder, work);  // No changes nothing
  answerYes = true;
  mainWindow->restoreChosenButton->click();
  EXPECT_EQ(Work().backupEngine->backupSettings.workingFolder, work.substr(0, work.size() - 1));
}

// A header-only archive is enough to fill a row; answering No ends the command before any password
// prompt or message.
TEST_F(Commands, NoAtTheConfirmationShowsNoPrompt) {
  WriteHeaderFile(Path("one.kbk"), {});
  ShowMainWindow();
  answerYes = false;
  mainWindow->archiveGrid->setCurrentCell(0, 3);
  mainWindow->restoreChosenButton->click();
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(prompts, 0);
  EXPECT_TRUE(messages.empty());
}

// Restoring from a file accepts only an archive whose header kind matches the database type: type
// 1 (given a server name) takes 'F' and type 2 (given an .mdb path) takes 'A'. A text file is
// refused under both.
TEST_F(Commands, RestoreFromAFileChecksTheKind) {
  const std::string sqlArchive = work + "sql.kbk";
  const std::string accessArchive = work + "access.kbk";
  const std::string text = work + "readme.txt";
  WriteHeaderFile(sqlArchive, {.kind = 'F'});
  WriteHeaderFile(accessArchive, {.kind = 'A'});
  WriteFileBytes(text, "no");
  // With No at the confirmation, the accepted cases stop there, so prompts stays 0 for every case.
  answerYes = false;
  const struct {
    int dbType;
    std::string file;
    bool refused;
  } cases[] = {
      {1, accessArchive, true}, {1, text, true}, {1, sqlArchive, false},
      {2, sqlArchive, true},    {2, text, true}, {2, accessArchive, false},
  };
  for (const auto& c : cases) {
    Work().dbType = static_cast<TDbKind>(c.dbType);
    Work().serverOrFile = c.dbType == 1 ? "(local)\\KERVOLUNDV" : work + "company.mdb";
    ShowMainWindow();
    QString initial, filter;
    // Captures the folder and filter the picker is opened with, and answers with the case's file.
    DialogHooks().openFile = [&](const QString& dir, const QString& filters) {
      initial = dir;
      filter = filters;
      return QString::fromStdString(c.file);
    };
    messages.clear();
    questions.clear();
    mainWindow->restoreFromFileButton->click();
    // The picker opens where the archives are, showing archives first.
    EXPECT_EQ(initial.toStdString(), archives);
    EXPECT_EQ(filter,
              T(TextId::ArchiveFilesFilter) + " (*.kbk);;" + T(TextId::AllFilesFilter) + " (*)");
    if (c.refused) {
      ASSERT_EQ(messages.size(), 1u) << c.file;
      EXPECT_EQ(messages[0], T(TextId::NotAnArchiveOfThisKind));
      EXPECT_TRUE(questions.empty());
    } else {
      EXPECT_TRUE(messages.empty()) << c.file;
      ASSERT_EQ(questions.size(), 1u) << c.file;
      // The overwrite line names the database and the server for type 1, and the file for type 2.
      const QString target = c.dbType == 1 ? T(TextId::RestoreOverwritesDatabase) + " vindle " +
                                                 T(TextId::RestoreOnServer) + " (local)\\KERVOLUNDV"
                                           : T(TextId::RestoreOverwritesFile) + " " +
                                                 QString::fromStdString(work + "company.mdb");
      EXPECT_EQ(questions[0], T(TextId::RestoreFromFileQuestion) + " " +
                                  QString::fromStdString(c.file) + "?\n" + target + "\n\r\n\r" +
                                  T(TextId::RestoreWarning));
    }
    EXPECT_EQ(prompts, 0);
  }
}

// Restoring an archive of another company while working on this one says so before anything
// happens: the archive's database is what the server restore overwrites.
TEST_F(Commands, TheConfirmationNamesTheDatabaseThatWillBeOverwritten) {
  // The header names vindle_Nord while the fixture's session is vindle, so the confirmation gains
  // a line about the other company.
  const std::string nord = work + "nord.kbk";
  WriteHeaderFile(nord, {.dbName = "vindle_Nord", .company = "Nord"});
  Work().serverOrFile = "(local)\\KERVOLUNDV";
  answerYes = false;
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    ShowMainWindow();
    DialogHooks().openFile = [&](const QString&, const QString&) {
      return QString::fromStdString(nord);
    };
    questions.clear();
    mainWindow->restoreFromFileButton->click();
    ASSERT_EQ(questions.size(), 1u);
    // The text is split on '\n' and only the first three lines are compared; the "\n\r\n\r" tail
    // lands in later pieces.
    const QStringList lines = questions[0].split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0],
              T(TextId::RestoreFromFileQuestion) + " " + QString::fromStdString(nord) + "?");
    EXPECT_EQ(lines[1], QChar(0x26A0) + QString(" ") + T(TextId::OtherCompanyArchive) +
                            " vindle_Nord. " + T(TextId::DatabaseOpenNow) + " vindle.");
    EXPECT_EQ(lines[2], T(TextId::RestoreOverwritesDatabase) + " vindle_Nord " +
                            T(TextId::RestoreOnServer) + " (local)\\KERVOLUNDV");
    EXPECT_EQ(prompts, 0);
  }
  SwitchLanguage(2057);
}

// All companies share one archive folder. In a session of vindle_Nord the archives of vindle are
// marked in the list, and choosing one warns in a line of its own; the session's own archives
// (whatever the case of the name) are neither marked nor warned about.
TEST_F(Commands, AnotherCompanysArchiveIsMarkedInTheListAndWarnedAboutBeforeYes) {
  // The session is vindle_Nord; one header names vindle, and the other names the session's
  // database in upper case.
  Work().productDatabaseName = "vindle_Nord";
  Work().serverOrFile = "(local)\\KERVOLUNDV";
  WriteHeaderFile(Path("main.kbk"), {.dbName = "vindle", .date = 45002});
  WriteHeaderFile(Path("nord.kbk"), {.dbName = "VINDLE_NORD", .date = 45001});
  answerYes = false;
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    ShowMainWindow();
    QTableWidget* grid = mainWindow->archiveGrid;
    // The later date (45002) comes first, so main.kbk is row 0 and nord.kbk is row 1.
    ASSERT_EQ(Cell(0, 2), "main.kbk");
    ASSERT_EQ(Cell(1, 2), "nord.kbk");
    const QString note = T(TextId::OtherCompanyArchive);
    EXPECT_FALSE(grid->item(0, 4)->icon().isNull());
    EXPECT_EQ(grid->item(0, 4)->data(Qt::AccessibleTextRole).toString(), "vindle - " + note);
    // All six cells of the marked row carry the same tooltip, not only the database cell.
    for (int c = 0; c < 6; ++c) EXPECT_EQ(grid->item(0, c)->toolTip(), note + " vindle") << c;
    // The upper-case VINDLE_NORD counts as the session's own database, so its row has no icon,
    // tooltip or accessible text.
    EXPECT_TRUE(grid->item(1, 4)->icon().isNull());
    EXPECT_TRUE(grid->item(1, 4)->toolTip().isEmpty());
    EXPECT_FALSE(grid->item(1, 4)->data(Qt::AccessibleTextRole).isValid());

    const QString warning = QChar(0x26A0) + QString(" ") + note + " vindle. " +
                            T(TextId::DatabaseOpenNow) + " vindle_Nord.";
    questions.clear();
    grid->setCurrentCell(0, 0);
    mainWindow->restoreChosenButton->click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], T(TextId::RestoreFromListQuestion) + " " + Cell(0, 1) + "?\n" +
                                warning + "\n" + T(TextId::RestoreOverwritesDatabase) + " vindle " +
                                T(TextId::RestoreOnServer) + " (local)\\KERVOLUNDV\n\r\n\r" +
                                T(TextId::RestoreWarning));
    grid->setCurrentCell(1, 0);
    mainWindow->restoreChosenButton->click();
    ASSERT_EQ(questions.size(), 2u);
    // The second question is for the session's own archive and carries no other-company line.
    EXPECT_FALSE(questions[1].contains(note)) << questions[1].toStdString();
    EXPECT_EQ(prompts, 0);
  }
  SwitchLanguage(2057);
  // Puts back the fixture's database name for the tests that follow.
  Work().productDatabaseName = "vindle";
}

// The company and the database appear on the in-use label, separated by four spaces, while the
// window title stays the plain version caption.
TEST_F(Commands, TheWindowShowsTheCompanyAndDatabaseInUseBesideAnUnchangedCaption) {
  Work().productDatabaseName = "vindle_Nord";
  Work().companyName = "Nord Logistyka";
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    ShowMainWindow();
    EXPECT_EQ(mainWindow->windowTitle(), VersionCaption());
    EXPECT_EQ(mainWindow->inUseLabel->text(), T(TextId::CompanyInUse) + " Nord Logistyka    " +
                                                  T(TextId::DatabaseInUse) + " vindle_Nord");
    EXPECT_TRUE(mainWindow->inUseLabel->isVisible());
  }
  SwitchLanguage(2057);
  // The company name is cleared here because the fixture's constructor does not reset it.
  Work().companyName.clear();
  Work().productDatabaseName = "vindle";
}

// A backup that went through but left a temporary (code 10) warns, and names the file and why
// it stayed, so that the user can delete it by hand.
TEST_F(Commands, ALeftTemporaryIsNamedUnderTheWarning) {
  // A backup whose dump in the working folder cannot be deleted still succeeds, but it ends with a
  // warning that names the leftover file and the system's reason.
  UseAccessDatabase();
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    ShowMainWindow();
    TUndeletableTemporary pinned(".bak");  // the dump in the working folder
    // Installs the pinned temporary as the job's progress observer for this one backup; its Path
    // is the file the message must name.
    WindowJobProgress::TestObserver() = &pinned;
    messages.clear();
    icons.clear();
    // Archive names go by the second, and a name that is taken is never replaced.
    const std::time_t started = std::time(nullptr);
    // Waits until the clock turns to a new second, so this round's archive name differs from the
    // one made in the previous language round.
    while (std::time(nullptr) == started)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mainWindow->makeBackupButton->click();
    // Cleared before pinned goes out of scope at the end of the loop body, so no dangling observer
    // is left behind.
    WindowJobProgress::TestObserver() = nullptr;
    ASSERT_FALSE(pinned.Path().empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              QString::fromStdString(BackupFailureText(Code(TBackupResult::TemporaryFileLeft))) +
                  "\n\n" + T(TextId::TemporaryFilesLeft) + "\n" +
                  QString::fromStdString(pinned.Path()) + ": " +
                  QString::fromLocal8Bit(std::strerror(EISDIR)));
    // Warning, not Critical, because the archive itself was made.
    EXPECT_EQ(icons, std::vector<QMessageBox::Icon>{QMessageBox::Warning});
  }
  SwitchLanguage(2057);
}

// The settings panel starts hidden and each click on the settings button flips it; the archive
// folder is shown but cannot be edited.
TEST_F(Commands, SettingsPanelTogglesAndShowsTheFolders) {
  ShowMainWindow();
  EXPECT_FALSE(mainWindow->settingsPanel->isVisible());
  EXPECT_EQ(mainWindow->archiveFolderEdit->text().toStdString(), archives);
  EXPECT_EQ(mainWindow->workingFolderEdit->text().toStdString(), work);
  EXPECT_TRUE(mainWindow->archiveFolderEdit->isReadOnly());
  mainWindow->changeSettingsButton->click();
  EXPECT_TRUE(mainWindow->settingsPanel->isVisible());
  mainWindow->changeSettingsButton->click();
  EXPECT_FALSE(mainWindow->settingsPanel->isVisible());
  // The captions, each with its mnemonic.
  EXPECT_EQ(mainWindow->restoreChosenButton->text().remove('&'), "OK");
  EXPECT_EQ(mainWindow->makeBackupButton->text().remove('&'), T(TextId::MakeBackupNow));
  // The working state's command has a timeout of 90.
  EXPECT_EQ(Work().dbCommand.CommandTimeout(), 90);
}

// Closing the main window must end the event loop with 0 and hide the configuration window as
// well.
TEST_F(Commands, ClosingTheMainWindowEndsTheProgram) {
  ShowMainWindow();
  // The timers use guard as their context object, so neither of them fires once the test has
  // returned.
  QObject guard;
  QTimer::singleShot(0, &guard, [this] { mainWindow->close(); });
  // A fallback: if closing does not end the loop, exec returns 7 after five seconds and the check
  // fails instead of hanging.
  QTimer::singleShot(5000, &guard, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(configurationWindow->isVisible());
  EXPECT_FALSE(mainWindow->isVisible());
}

}  // namespace
