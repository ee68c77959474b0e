// The backup settings as read from a company database, on the stand-in and on Access files.

#include "common/platform.h"
#include "common/trace.h"
#include "server_fixture.h"

namespace {

// The settings table of the demo company database "vindle", named in full so that statements sent
// over the fixture's connection on master reach it.
const char* kTable = "[vindle].[dbo].[xec0fb39b7ee4f593]";

}  // namespace

class ServerSettings : public ServerJobs {
 protected:
  // Opens a connection of its own with "vindle" as the default database, so the engine's queries
  // run in the company database and not on master. The outcome and reason come back; the folders
  // and password block land in backup.backupSettings.
  TBackupSettingsRead Read() {
    TDbConnection company;
    company.SetConnectionString("Provider=SQLOLEDB.1;Data Source=" + standin->ServerText() +
                                ";User ID=sa;Password=standin");
    company.SetDefaultDatabase("vindle");
    company.Open();
    TDbCommand c;
    c.SetConnection(&company);
    TDbDataSet d;
    return backup.GetBackupSettings(c, d);
  }
  // Deletes before inserting so that a second Set of the same key replaces the row instead of
  // adding another one.
  void Set(const std::string& key, const std::string& value) {
    Exec(std::string("DELETE FROM ") + kTable + " WHERE xb328303928dee78d = " + QuoteString(key));
    Exec(std::string("INSERT INTO ") + kTable + " VALUES (" + QuoteString(key) + ", " +
         QuoteString(value) + ")");
  }
  void Remove(const std::string& key) {
    Exec(std::string("DELETE FROM ") + kTable + " WHERE xb328303928dee78d = " + QuoteString(key));
  }
};

TEST_F(ServerSettings, ComputerRowWinsThenGeneralRowThenNothing) {
  Set("katalog_archiwum", "/general/");
  Set("folder_roboczy", "/work/");
  // The key with this computer's name appended outranks the general key. The key of another host
  // is never picked up.
  Set("katalog_archiwum" + ComputerName(), "/mine/");
  Set("katalog_archiwumOTHERHOST", "/theirs/");
  EXPECT_EQ(Read().outcome, TBackupSettingsOutcome::Read);
  EXPECT_EQ(backup.backupSettings.archiveFolder, "/mine/");
  EXPECT_EQ(backup.backupSettings.workingFolder, "/work/");
  // The seeded demo data holds a password block, read as 256 hex characters.
  EXPECT_EQ(backup.backupSettings.passwordBlockHex.size(), 256u);

  Remove("katalog_archiwum" + ComputerName());
  EXPECT_EQ(Read().outcome, TBackupSettingsOutcome::Read);
  EXPECT_EQ(backup.backupSettings.archiveFolder, "/general/");

  // With neither the computer's row nor the general row there, the folder reads as empty and the
  // outcome is still Read.
  Remove("katalog_archiwum");
  EXPECT_EQ(Read().outcome, TBackupSettingsOutcome::Read);
  EXPECT_EQ(backup.backupSettings.archiveFolder, "");
}

TEST_F(ServerSettings, MissingPasswordBlockStillGivesBothFolders) {
  Set("katalog_archiwum", "/a/");
  Set("folder_roboczy", "/w/");
  Remove("encrypted_backup_pwd_v2");
  const TBackupSettingsRead read = Read();
  EXPECT_EQ(read.outcome, TBackupSettingsOutcome::NoPasswordBlock);
  EXPECT_EQ(read.reason, "") << "no query failed";
  EXPECT_EQ(backup.backupSettings.archiveFolder, "/a/");
  EXPECT_EQ(backup.backupSettings.workingFolder, "/w/");
  EXPECT_EQ(backup.backupSettings.passwordBlockHex, "");
}

TEST_F(ServerSettings, MissingTableLeavesTheFoldersUnreadAndChangesNothing) {
  Exec(std::string("DROP TABLE ") + kTable);
  // The fields are, in order, the working folder, the archive folder and the password block. A
  // read that fails must leave all three as they were.
  backup.backupSettings = {"keep-w", "keep-a", "keep-p"};
  EXPECT_EQ(Read().outcome, TBackupSettingsOutcome::FoldersUnreadable);
  EXPECT_EQ(backup.backupSettings.workingFolder, "keep-w");
  EXPECT_EQ(backup.backupSettings.archiveFolder, "keep-a");
  EXPECT_EQ(backup.backupSettings.passwordBlockHex, "keep-p");
}

// The caller gets the driver's reason, and with the trace on it is there to read too.
TEST_F(ServerSettings, AFailedQueryGivesTheDriversReasonAndLeavesItInTheTrace) {
  Exec(std::string("DROP TABLE ") + kTable);
  TTempDir scratch;
  const std::string file = scratch / "trace.log";
  // KRT_TRACE names the trace file. The reset follows each change of the variable, both setting it
  // and clearing it, so later tests run without this trace.
  setenv("KRT_TRACE", file.c_str(), 1);
  ResetTraceForTests();
  const TBackupSettingsRead read = Read();
  unsetenv("KRT_TRACE");
  ResetTraceForTests();
  EXPECT_EQ(read.outcome, TBackupSettingsOutcome::FoldersUnreadable);
  // rfind from position 0 matches only at the start, so this checks that the reason begins with
  // "SQLSTATE ".
  EXPECT_EQ(read.reason.rfind("SQLSTATE ", 0), 0u) << read.reason;
  const std::string text = ReadFileBytes(file);
  EXPECT_NE(text.find("settings: reading the folders failed: SQLSTATE "), std::string::npos)
      << text;
}

TEST(AccessSettings, ReadThroughTheAccessDriver) {
  TTempDir scratch;
  const std::string db = scratch / "company.mdb";
  CopyAccessFixture("company-2003.mdb", db);
  TDbConnection conn;
  conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db);
  conn.Open();
  TDbCommand cmd;
  cmd.SetConnection(&conn);
  TDbDataSet ds;
  TBackupEngine backup;
  // The fixture stores no password block.
  EXPECT_EQ(backup.GetBackupSettings(cmd, ds).outcome, TBackupSettingsOutcome::NoPasswordBlock);
  EXPECT_EQ(backup.backupSettings.archiveFolder, "/srv/krt/archive/");
  EXPECT_EQ(backup.backupSettings.workingFolder, "/srv/krt/work/");
}
