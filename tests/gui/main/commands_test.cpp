#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "access_fixtures.h"
#include "backup.h"
#include "backup_outcome.h"
#include "deployment_settings.h"
#include "gui_test_support.h"
#include "lang_store.h"
#include "platform.h"
#include "restore_messages.h"
#include "text_ids.h"
#include "working_state.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

QString T(uint32_t id) { return QString::fromStdString(LangStore().Text(id)); }

class Commands : public ::testing::Test, public MainWindowFixture {
 protected:
  QString Cell(int row, int column) const {
    const QTableWidgetItem* item = mainWindow->archiveGrid->item(row, column);
    return item ? item->text() : QString();
  }
  // Access mode on a copy of a real Access file.
  std::string UseAccessDatabase() {
    const std::string db = work + "company.mdb";
    QFile::copy(QString::fromStdString(AccessFixturePath("company-2000.mdb")),
                QString::fromStdString(db));
    QFile::setPermissions(QString::fromStdString(db), QFile::ReadOwner | QFile::WriteOwner);
    Work().dbType = TDbKind::Access;
    Work().serverOrFile = db;
    return db;
  }
};

TEST_F(Commands, FailedBackupIsReported) {
  Work().dbType = TDbKind::Access;
  Work().serverOrFile = work + "missing.mdb";  // the copy has nothing to copy: code 2
  ShowMainWindow();
  mainWindow->makeBackupButton->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].toStdString(), BackupFailureText(2));
  EXPECT_TRUE(messages[0].startsWith(T(TextId::BackupFailed) + " 2: "));
  EXPECT_EQ(messages[0].toStdString(), LangStore().Text(TextId::BackupFailed) + " 2: " +
                                           LangStore().Text(TextId::BackupCompressedFileFailed));
  EXPECT_EQ(Cell(0, 2), "");
}

TEST(BackupOutcome, EveryCodeHasItsOwnText) {
  EXPECT_EQ(BackupFailureText(0), "");
  for (int code = 1; code <= 13; ++code) {
    ASSERT_FALSE(BackupCodeText(code).empty()) << code;
    if (code == 10) continue;
    EXPECT_EQ(BackupFailureText(code), LangStore().Text(TextId::BackupFailed) + " " +
                                           std::to_string(code) + ": " + BackupCodeText(code));
  }
  // The archive exists: a leftover temporary file is no failed backup.
  EXPECT_EQ(BackupFailureText(10),
            LangStore().Text(TextId::BackupTemporaryFileLeft) + " (error code 10)");
  EXPECT_EQ(BackupFailureText(99), LangStore().Text(TextId::BackupFailed) + " 99");
}

TEST_F(Commands, BackupThenRestoreFromTheListWithAnEmptyPrompt) {
  const std::string db = UseAccessDatabase();
  const std::string original = ReadAll(db);
  ShowMainWindow();
  mainWindow->makeBackupButton->click();
  ASSERT_TRUE(messages.empty()) << messages[0].toStdString();  // success is not announced
  ASSERT_EQ(mainWindow->archiveGrid->rowCount(), 1);
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_TRUE(Cell(0, 2).startsWith("bck") && Cell(0, 2).endsWith(".kbk"));
  EXPECT_EQ(Cell(0, 3), "Access 3.1.2.7");
  EXPECT_EQ(Cell(0, 4), "vindle");
  EXPECT_EQ(Cell(0, 5), "-");

  std::ofstream(db, std::ios::binary | std::ios::trunc) << "changed after the backup";
  mainWindow->archiveGrid->setCurrentCell(0, 0);
  mainWindow->restoreChosenButton->click();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], T(TextId::RestoreFromListQuestion) + " " + Cell(0, 1) + "?\n\r\n\r" +
                              T(TextId::RestoreWarning));
  EXPECT_EQ(prompts, 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].toStdString(), RestoreOutcomeText(0));
  EXPECT_EQ(ReadAll(db), original);
  EXPECT_TRUE(Work().backupEngine->restorePassword.empty());  // not kept after the restore
}

TEST_F(Commands, WrongPasswordRestoresNothing) {
  const std::string db = UseAccessDatabase();
  ShowMainWindow();
  mainWindow->makeBackupButton->click();
  ASSERT_TRUE(messages.empty());
  std::ofstream(db, std::ios::binary | std::ios::trunc) << "current";
  promptTyping = "not the pass phrase";
  mainWindow->archiveGrid->setCurrentCell(0, 0);
  mainWindow->restoreChosenButton->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].toStdString(), RestoreOutcomeText(25));
  EXPECT_EQ(ReadAll(db), "current");
}

TEST_F(Commands, TypedWorkingFolderIsStoredUnchangedByARestoreFromTheList) {
  UseAccessDatabase();
  ShowMainWindow();
  mainWindow->makeBackupButton->click();
  ASSERT_TRUE(messages.empty());
  mainWindow->workingFolderEdit->setText(QString::fromStdString(work.substr(0, work.size() - 1)));
  mainWindow->archiveGrid->setCurrentCell(0, 0);
  answerYes = false;
  mainWindow->restoreChosenButton->click();
  EXPECT_EQ(Work().backupEngine->backupSettings.workingFolder, work);  // No changes nothing
  answerYes = true;
  mainWindow->restoreChosenButton->click();
  EXPECT_EQ(Work().backupEngine->backupSettings.workingFolder, work.substr(0, work.size() - 1));
}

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

TEST_F(Commands, RestoreFromAFileChecksTheKind) {
  const std::string sqlArchive = work + "sql.kbk";
  const std::string accessArchive = work + "access.kbk";
  const std::string text = work + "readme.txt";
  WriteHeaderFile(sqlArchive, {.kind = 'F'});
  WriteHeaderFile(accessArchive, {.kind = 'A'});
  WriteTextFile(text, "no");
  answerYes = false;
  const struct {
    int dbType;
    std::string file;
    bool refused;
  } cases[] = {
      {1, accessArchive, true}, {1, text, true}, {1, sqlArchive, false},
      {2, sqlArchive, false},   {2, text, true}, {2, accessArchive, false},
  };
  for (const auto& c : cases) {
    Work().dbType = static_cast<TDbKind>(c.dbType);
    ShowMainWindow();
    QString initial;
    mainWindow->chooseArchiveFile = [&](QWidget*, const QString& dir) {
      initial = dir;
      return QString::fromStdString(c.file);
    };
    messages.clear();
    questions.clear();
    mainWindow->restoreFromFileButton->click();
    EXPECT_EQ(initial.toStdString(), ProgramDir());
    if (c.refused) {
      ASSERT_EQ(messages.size(), 1u) << c.file;
      EXPECT_EQ(messages[0], T(TextId::NotAnArchiveOfThisKind));
      EXPECT_TRUE(questions.empty());
    } else {
      EXPECT_TRUE(messages.empty()) << c.file;
      ASSERT_EQ(questions.size(), 1u) << c.file;
      EXPECT_EQ(questions[0], T(TextId::RestoreFromFileQuestion) + " " +
                                  QString::fromStdString(c.file) + "?\n\r\n\r" +
                                  T(TextId::RestoreWarning));
    }
    EXPECT_EQ(prompts, 0);
  }
}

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
  EXPECT_EQ(mainWindow->restoreChosenButton->text(), "OK");
  EXPECT_EQ(mainWindow->makeBackupButton->text(), T(TextId::MakeBackupNow));
  EXPECT_EQ(Work().dbCommand.CommandTimeout(), 90);
}

TEST_F(Commands, ClosingTheMainWindowEndsTheProgram) {
  ShowMainWindow();
  QObject guard;
  QTimer::singleShot(0, &guard, [this] { mainWindow->close(); });
  QTimer::singleShot(5000, &guard, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(configurationWindow->isVisible());
  EXPECT_FALSE(mainWindow->isVisible());
}

}  // namespace
