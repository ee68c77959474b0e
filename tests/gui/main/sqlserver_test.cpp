// The main window's backup and restore against the stand-in SQL Server.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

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
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].toStdString(), RestoreOutcomeText(Code(TRestoreResult::Ok)));
  EXPECT_EQ(Mileage(), before);
}

TEST_F(SqlServerCommands, ServerSideBackupFailureIsReported) {
  Work().backupEngine->backupSettings.workingFolder = work + "missing/";
  ShowMainWindow();
  mainWindow->makeBackupButton
      ->click();  // the server cannot write into a folder that does not exist
  ASSERT_EQ(messages.size(), 1u);
  // The catalogue's text, then the server's own words.
  const std::string text = LangStore().Text(TextId::BackupFailed) +
                           " 1: " + LangStore().Text(TextId::BackupServerOrCopyFailed) + "\n\n" +
                           LangStore().Text(TextId::FailureCause) + " server error ";
  EXPECT_EQ(messages[0].toStdString().substr(0, text.size()), text) << messages[0].toStdString();
  EXPECT_EQ(icons, std::vector<QMessageBox::Icon>{QMessageBox::Critical});
  EXPECT_EQ(Cell(0, 2), "");
}

// A server lost during the session is named as the cause of the job that meets it.
TEST_F(SqlServerCommands, ALostServerIsNamedAsTheCause) {
  ShowMainWindow();
  mainWindow->makeBackupButton->click();
  ASSERT_TRUE(messages.empty()) << messages[0].toStdString();
  const std::string lost = "\n\n" + LangStore().Text(TextId::FailureCause) + " " +
                           LangStore().Text(TextId::ConnectionLost);
  for (const bool backup : {true, false}) {
    std::string error;
    DropConnection(Work());
    ASSERT_TRUE(OpenWorkConnection(Work(), &error)) << error;
    // The server drops the session; the next job finds it gone.
    SetServerFaults(R"({"sysprocesses": "disconnect"})");
    Work().dbCommand.SetCommandText("SELECT COUNT(*) FROM master.dbo.sysprocesses");
    EXPECT_ANY_THROW(Work().dbCommand.Execute());
    SetServerFaults("{}");
    messages.clear();
    icons.clear();
    if (backup) {
      // Archive names go by the second, and a name that is taken is never replaced.
      const std::time_t started = std::time(nullptr);
      while (std::time(nullptr) == started)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      mainWindow->makeBackupButton->click();
    } else {
      mainWindow->archiveGrid->setCurrentCell(0, 0);
      mainWindow->restoreChosenButton->click();
    }
    ASSERT_EQ(messages.size(), 1u) << backup;
    const std::string m = messages[0].toStdString();
    EXPECT_EQ(m.substr(m.size() - std::min(m.size(), lost.size())), lost) << m;
    EXPECT_EQ(icons, std::vector<QMessageBox::Icon>{QMessageBox::Critical});
  }
}

}  // namespace
