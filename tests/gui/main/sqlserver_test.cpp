// The main window's backup and restore against the stand-in SQL Server.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "common/trace.h"
#include "gui_test_support.h"
#include "i18n/date_time_text.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "jobs/restore_messages.h"
#include "session/connection.h"
#include "session/working_state.h"
#include "standin.h"

namespace {

QString T(uint32_t id) { return QString::fromStdString(LangStore().Text(id)); }

class SqlServerCommands : public ::testing::Test, public ServerWindowFixture {
 protected:
  void SetUp() override { StartServer(); }
  void TearDown() override { StopServer(); }

  std::string Mileage() {
    TDbCommand& cmd = Work().dbCommand;
    cmd.SetCommandText("SELECT Przebieg FROM [vindle].[dbo].[Pojazdy] WHERE ID = 1");
    auto rows = cmd.Execute();
    return rows->rows.at(0).at(0).value_or("NULL");
  }
  void SetMileage(const std::string& value) {
    TDbCommand& cmd = Work().dbCommand;
    cmd.SetCommandText("UPDATE [vindle].[dbo].[Pojazdy] SET Przebieg = " + value + " WHERE ID = 1");
    cmd.Execute();
  }
  // The server drops the session between two jobs, as a restarted server or network would.
  void DropTheSession() {
    SetServerFaults(R"({"sysprocesses": "disconnect"})");
    Work().dbCommand.SetCommandText("SELECT COUNT(*) FROM master.dbo.sysprocesses");
    EXPECT_ANY_THROW(Work().dbCommand.Execute());
    SetServerFaults("{}");
  }
  // Archive names go by the second, and a name that is taken is never replaced.
  static void WaitForTheNextSecond() {
    const std::time_t started = std::time(nullptr);
    while (std::time(nullptr) == started)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  QString Cell(int row, int column) const {
    const QTableWidgetItem* item = mainWindow->archiveGrid->item(row, column);
    return item ? item->text() : QString();
  }
};

TEST_F(SqlServerCommands, BackupLandsOnTopAndRestoresTheData) {
  WriteHeaderFile(Path("older.kbk"), {.date = EncodeDate(2020, 5, 4)});
  ShowMainWindow();
  ASSERT_EQ(Cell(0, 2), "older.kbk");
  const std::string before = Mileage();

  mainWindow->makeBackupButton->click();
  ASSERT_TRUE(messages.empty()) << messages[0].toStdString();
  ASSERT_EQ(mainWindow->archiveGrid->rowCount(), 2);
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_TRUE(Cell(0, 2).startsWith("bck") && Cell(0, 2).endsWith(".kbk"));
  EXPECT_EQ(Cell(0, 3), "MSSQL  3.1.2.7");
  EXPECT_EQ(Cell(0, 4), "vindle");
  EXPECT_EQ(Cell(0, 5), "-");
  EXPECT_EQ(Cell(1, 0), "2");
  EXPECT_EQ(Cell(1, 2), "older.kbk");

  SetMileage("1");
  ASSERT_EQ(Mileage(), "1");
  mainWindow->archiveGrid->setCurrentCell(0, 2);
  mainWindow->restoreChosenButton->click();  // the prompt is left empty: the pass phrase
  // Told on the main window's line, with no window in the way.
  EXPECT_TRUE(messages.empty()) << messages[0].toStdString();
  EXPECT_TRUE(mainWindow->lastJobLabel->toolTip().startsWith(T(TextId::RestoredLine) + " vindle, " +
                                                             Cell(0, 2) + ", "))
      << mainWindow->lastJobLabel->toolTip().toStdString();
  EXPECT_EQ(Mileage(), before);
}

// The cause is in the user's language but for the server's own words.
TEST_F(SqlServerCommands, ServerSideBackupFailureIsReported) {
  Work().backupEngine->backupSettings.workingFolder = work + "missing/";
  ShowMainWindow();
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    messages.clear();
    icons.clear();
    // The server cannot write into a folder that does not exist.
    mainWindow->makeBackupButton->click();
    ASSERT_EQ(messages.size(), 1u);
    // The catalogue's text, then the server's own words.
    const std::string text = LangStore().Text(TextId::BackupFailed) +
                             " 1: " + LangStore().Text(TextId::BackupServerOrCopyFailed) + "\n\n" +
                             LangStore().Text(TextId::FailureCause) + " " +
                             LangStore().Text(TextId::ServerErrorWord) + " ";
    EXPECT_EQ(messages[0].toStdString().substr(0, text.size()), text) << messages[0].toStdString();
    EXPECT_EQ(icons, std::vector<QMessageBox::Icon>{QMessageBox::Critical});
    EXPECT_EQ(Cell(0, 2), "");
  }
  SwitchLanguage(2057);
  EXPECT_EQ(LangStore().Text(TextId::ServerErrorWord), "server error");
}

// A server lost during a job is named as the cause of the job that meets it.
TEST_F(SqlServerCommands, ALostServerIsNamedAsTheCause) {
  ShowMainWindow();
  mainWindow->makeBackupButton->click();
  ASSERT_TRUE(messages.empty()) << messages[0].toStdString();
  const std::string lost = "\n\n" + LangStore().Text(TextId::FailureCause) + " " +
                           LangStore().Text(TextId::ConnectionLost);
  for (const bool backup : {true, false}) {
    // The server drops the session in the middle of the job's statement.
    SetServerFaults(backup ? R"({"backup": "disconnect"})" : R"({"filelistonly": "disconnect"})");
    messages.clear();
    icons.clear();
    if (backup) {
      WaitForTheNextSecond();
      mainWindow->makeBackupButton->click();
    } else {
      mainWindow->archiveGrid->setCurrentCell(0, 0);
      mainWindow->restoreChosenButton->click();
    }
    SetServerFaults("{}");
    ASSERT_EQ(messages.size(), 1u) << backup;
    const std::string m = messages[0].toStdString();
    EXPECT_EQ(m.substr(m.size() - std::min(m.size(), lost.size())), lost) << m;
    EXPECT_EQ(icons, std::vector<QMessageBox::Icon>{QMessageBox::Critical});
  }
}

// A connection the server dropped between two jobs is opened again, once, before the next job,
// which then goes through; the trace says so.
TEST_F(SqlServerCommands, ALostConnectionIsOpenedAgainBeforeTheNextJob) {
  TTempDir traceDir("krt-trace");
  const std::string trace = traceDir.Path() + "/trace.log";
  qputenv("KRT_TRACE", QByteArray::fromStdString(trace));
  ResetTraceForTests();
  ShowMainWindow();
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    for (const bool backup : {true, false}) {
      DropTheSession();
      messages.clear();
      if (backup) {
        WaitForTheNextSecond();
        mainWindow->makeBackupButton->click();
        EXPECT_TRUE(messages.empty()) << messages[0].toStdString();
      } else {
        mainWindow->archiveGrid->setCurrentCell(0, 0);
        mainWindow->restoreChosenButton->click();
        EXPECT_TRUE(messages.empty()) << messages[0].toStdString();
        EXPECT_TRUE(mainWindow->lastJobLabel->toolTip().startsWith(T(TextId::RestoredLine)));
      }
    }
  }
  qunsetenv("KRT_TRACE");
  ResetTraceForTests();
  SwitchLanguage(2057);
  EXPECT_EQ(Cell(1, 0), "2");  // both backups were made
  const std::string lines = ReadFileBytes(trace);
  size_t reopened = 0;
  for (size_t at = lines.find("the work connection is open again"); at != std::string::npos;
       at = lines.find("the work connection is open again", at + 1))
    ++reopened;
  EXPECT_EQ(reopened, 4u) << lines;
  EXPECT_NE(lines.find("the work connection is lost (SQLSTATE 08S01"), std::string::npos) << lines;
}

// When the connection is gone and the server refuses it again, the job does not start and the
// message says that the server cannot be reached now, with the cause.
TEST_F(SqlServerCommands, AServerThatCannotBeReachedNowIsSaidSo) {
  WriteHeaderFile(Path("one.kbk"), {.dbName = "vindle"});
  ShowMainWindow();
  for (const uint32_t lang : {2057u, 1045u}) {
    SwitchLanguage(lang);
    for (const bool backup : {true, false}) {
      DropTheSession();
      SetServerFaults(R"({"login": "error"})");
      messages.clear();
      icons.clear();
      if (backup) {
        mainWindow->makeBackupButton->click();
      } else {
        mainWindow->archiveGrid->setCurrentCell(0, 0);
        mainWindow->restoreChosenButton->click();
      }
      SetServerFaults("{}");
      ASSERT_EQ(messages.size(), 1u);
      const std::string start = LangStore().Text(TextId::ServerUnreachableNow) + "\n\n" +
                                LangStore().Text(TextId::FailureCause) + " ";
      EXPECT_EQ(messages[0].toStdString().substr(0, start.size()), start)
          << messages[0].toStdString();
      EXPECT_GT(messages[0].size(), static_cast<qsizetype>(start.size()));  // a cause follows
      EXPECT_EQ(icons, std::vector<QMessageBox::Icon>{QMessageBox::Critical});
    }
  }
  SwitchLanguage(2057);
  EXPECT_EQ(Cell(0, 2), "one.kbk");  // no backup was made
  EXPECT_EQ(mainWindow->archiveGrid->rowCount(), 1);
}

}  // namespace
