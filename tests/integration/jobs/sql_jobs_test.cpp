// Backups and restores through the real driver against the stand-in server.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "common/trace.h"
#include "jobs/restore_messages.h"
#include "server_fixture.h"

namespace {

// The demo vehicles' registration numbers in ID order, so two reads can be compared row for row.
const char* kVehicles = "SELECT NrRejestracyjny FROM [vindle].[dbo].[Pojazdy] ORDER BY ID";

// Kills the server process a moment after the job's statement on the server has begun, as a
// crash or a broken network would end it.
class TServerKiller : public IJobProgress {
 public:
  explicit TServerKiller(pid_t server) : server_(server) {}
  // A std::thread destroyed while still joinable ends the program, so the killer is joined before
  // the object goes.
  ~TServerKiller() override {
    if (killer_.joinable()) killer_.join();
  }
  void StageStarted(TJobStage stage, uint64_t) override {
    // Only the two stages that run a statement on the server arm the timer. The tests pair this
    // with a delay fault, so the statement is still running when the signal arrives.
    if (stage != TJobStage::ServerBackup && stage != TJobStage::ServerRestore) return;
    killer_ = std::thread([server = server_] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      kill(server, SIGKILL);
    });
  }
  void BytesDone(uint64_t) override {}
  void FilesNamed(const std::vector<std::string>&) override {}
  // Never asks the job to stop, so the job can only end through the server's death.
  bool StopRequested() const override { return false; }

 private:
  pid_t server_;
  std::thread killer_;
};

}  // namespace

TEST_F(ServerJobs, RestoreBringsBackTheDataOfTheBackup) {
  const auto before = Column(kVehicles);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(Backup("vindle"), Code(TBackupResult::Ok));
  const std::string archivePath = OnlyArchive();
  // A finished backup leaves nothing behind in the working folder.
  EXPECT_TRUE(FolderNames(work).empty());

  Exec("DELETE FROM [vindle].[dbo].[Pojazdy] WHERE ID = 1");
  Exec("UPDATE [vindle].[dbo].[Pojazdy] SET NrRejestracyjny = N'changed' WHERE ID = 2");
  ASSERT_NE(Column(kVehicles), before);

  ASSERT_EQ(Restore(archivePath), Code(TRestoreResult::Ok));
  EXPECT_EQ(Column(kVehicles), before);
  EXPECT_EQ(UserAccess("vindle"), "MULTI_USER");
  // After the restore, the shared command carries a timeout of 600.
  EXPECT_EQ(cmd.CommandTimeout(), 600);
  EXPECT_TRUE(FolderNames(work).empty());
  EXPECT_EQ(FolderNames(archive).size(), 1u);
  // Exactly one message reaches the UI: the text for the Ok code.
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{RestoreOutcomeText(Code(TRestoreResult::Ok))});
}

// The kept dump is the database in the clear: readable by the owner and, for the server of
// another account, the group; never by others, whatever the umask (the service's is 0077).
TEST_F(ServerJobs, BakSaveKeepsTheRestoredDump) {
  ASSERT_EQ(Backup("vindle_Nord"), Code(TBackupResult::Ok));
  request.keepDump = true;
  // One permissive mask and the service's own mask; under either, the dump's mode must come out as
  // 0640.
  for (const mode_t mask : {022, 077}) {
    SCOPED_TRACE(mask);
    // Removes the previous round's dump, so exactly one file is counted in this round.
    for (const auto& f : FolderNames(work)) std::filesystem::remove(work + f);
    // The umask applies to the whole process. It is put back before any ASSERT can return early,
    // so later tests run under the old mask.
    const mode_t old = ::umask(mask);
    const int32_t code = Restore(OnlyArchive());
    ::umask(old);
    ASSERT_EQ(code, Code(TRestoreResult::Ok));
    const auto dumps = FolderNames(work);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(dumps[0], std::regex(R"(Rbck\d{4}-\d\d-\d\d_\d\d_\d\d_\d\d\.bak)")));
    // The kept file is the server's raw dump, and a server dump starts with "TAPE".
    EXPECT_EQ(ReadFileBytes(work + dumps[0]).substr(0, 4), "TAPE");
    struct stat st {};
    ASSERT_EQ(::stat((work + dumps[0]).c_str(), &st), 0);
    // 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

TEST_F(ServerJobs, ServerThatCannotWriteTheDumpIs1AndLeavesTheArchiveFolderAlone) {
  // The working folder passed in does not exist, so the server cannot write its dump there. No
  // archive may appear after that.
  EXPECT_EQ(backup.MakeBackup(cmd, archive, scratch / "missing", false, "vindle").code,
            Code(TBackupResult::ServerOrCopyFailed));
  EXPECT_TRUE(FolderNames(archive).empty());
}

// The code says only that the server refused; the outcome's detail gives the server's number
// and reason, and with the trace on they are there to read too.
TEST_F(ServerJobs, TheServersReasonForARefusedBackupReachesTheOutcomeAndTheTrace) {
  const std::string file = scratch / "trace.log";
  setenv("KRT_TRACE", file.c_str(), 1);
  ResetTraceForTests();
  const TBackupOutcome outcome =
      backup.MakeBackup(cmd, archive, scratch / "missing", false, "vindle");
  unsetenv("KRT_TRACE");
  ResetTraceForTests();
  EXPECT_EQ(outcome.code, Code(TBackupResult::ServerOrCopyFailed));
  // rfind from 0 requires the detail to start with the server's error number and its message.
  EXPECT_EQ(outcome.detail.rfind("server error 3201: Cannot open backup device", 0), 0u)
      << outcome.detail;
  const std::string text = ReadFileBytes(file);
  // The trace holds two lines: first the failed statement with the driver's SQLSTATE, then the
  // job's end with code 1 and the server's reason.
  EXPECT_NE(text.find("backup: the backup statement failed: SQLSTATE "), std::string::npos) << text;
  EXPECT_NE(text.find("backup: ended with 1: server error 3201: "), std::string::npos) << text;
}

TEST_F(ServerJobs, OddDatabaseNamesAreQuoted) {
  // The name holds a closing bracket, a quote, a semicolon and a comment marker. The test's own
  // statements bracket it with QuoteIdentifier, so the backup and restore must quote it the same
  // way to reach this database.
  const std::string name = "firm ]x' ;--";
  Exec("CREATE DATABASE " + QuoteIdentifier(name));
  Exec("CREATE TABLE " + QuoteIdentifier(name) + ".dbo.T (v INT)");
  Exec("INSERT INTO " + QuoteIdentifier(name) + ".dbo.T VALUES (7)");
  ASSERT_EQ(Backup(name), Code(TBackupResult::Ok));
  Exec("DELETE FROM " + QuoteIdentifier(name) + ".dbo.T");
  // 0 is the code of a successful restore.
  ASSERT_EQ(Restore(OnlyArchive()), 0);
  EXPECT_EQ(Column("SELECT v FROM " + QuoteIdentifier(name) + ".dbo.T"),
            std::vector<std::string>{"7"});
}

TEST_F(ServerJobs, MissingDatabaseIsCreatedAndRestored) {
  ASSERT_EQ(Backup("vindle_Nord"), Code(TBackupResult::Ok));
  Exec("DROP DATABASE [vindle_Nord]");
  ASSERT_TRUE(
      Column("SELECT name FROM master.dbo.sysdatabases WHERE name = N'vindle_Nord'").empty());
  ASSERT_EQ(Restore(OnlyArchive()), 0);
  // The seeded vindle_Nord holds 4 vehicles, all of them back after the database was created anew
  // and restored.
  EXPECT_EQ(Column("SELECT count(*) FROM [vindle_Nord].[dbo].[Pojazdy]"),
            std::vector<std::string>{"4"});
}

TEST_F(ServerJobs, FilesAreRelocatedOnlyWhenTheServerKeepsThemElsewhere) {
  // The two logical names are "vindle" for the data file and "vindle_log" for the log file.
  const std::string files =
      "SELECT physical_name FROM sys.master_files WHERE name IN (N'vindle', N'vindle_log')";
  // Puts the database's files where the test wants them, as an administrator might.
  const auto moveFiles = [&](const std::string& data, const std::string& log) {
    const std::string dump = work + "by-hand.bak";
    // A plain backup and restore WITH MOVE place the files exactly at the given paths, which sets
    // up the state before each restore by the job.
    Exec("BACKUP DATABASE [vindle] TO DISK = " + QuoteString(dump));
    Exec("RESTORE DATABASE [vindle] FROM DISK = " + QuoteString(dump) +
         " WITH REPLACE, MOVE N'vindle' TO " + QuoteString(data) + ", MOVE N'vindle_log' TO " +
         QuoteString(log));
    std::filesystem::remove(dump);
  };
  const std::string dataFile = Column(files).at(0);
  // Keeps the trailing slash, so the folder can be joined directly to a file name.
  const std::string dataFolder = dataFile.substr(0, dataFile.find_last_of('/') + 1);

  // A log file name that a relocation would change: the dump records the same data path as
  // the server keeps, so nothing may move.
  moveFiles(dataFile, dataFolder + "custom-log.ldf");
  ASSERT_EQ(Backup("vindle"), Code(TBackupResult::Ok));
  const std::string archivePath = OnlyArchive();
  ASSERT_EQ(Restore(archivePath), Code(TRestoreResult::Ok));
  EXPECT_EQ(Column(files), (std::vector<std::string>{dataFile, dataFolder + "custom-log.ldf"}));

  // The server now keeps the database in another folder: data to the server's path, the log
  // beside it under its logical name.
  const std::string elsewhere = scratch.Subfolder("elsewhere");
  moveFiles(elsewhere + "data.mdf", elsewhere + "other.ldf");
  ASSERT_EQ(Restore(archivePath), Code(TRestoreResult::Ok));
  EXPECT_EQ(Column(files),
            (std::vector<std::string>{elsewhere + "data.mdf", elsewhere + "vindle_log.ldf"}));
}

TEST_F(ServerJobs, Version1ArchiveRestoresIntoVindle) {
  // Version 1 archives carry only the raw dump. This dump goes into the working folder and is
  // removed once its bytes are read.
  const std::string dump = work + "v1.bak";
  const auto before = Column(kVehicles);
  Exec("BACKUP DATABASE [vindle] TO DISK = " + QuoteString(dump));
  Exec("DELETE FROM [vindle].[dbo].[Pojazdy]");
  TArchiveSpec spec;
  spec.version = 1;
  spec.dump = ReadFileBytes(dump);
  std::filesystem::remove(dump);
  // spec sets no database name, so the restore has to find its way to "vindle" from a version-1
  // archive alone.
  WriteCraftedArchive(archive + "old.kbk", spec);
  ASSERT_EQ(Restore(archive + "old.kbk"), Code(TRestoreResult::Ok));
  EXPECT_EQ(Column(kVehicles), before);
}

TEST_F(ServerJobs, RestoreFailuresEndMultiUserAndKeepTheDumpOnlyWithBakSave) {
  ASSERT_EQ(Backup("vindle"), Code(TBackupResult::Ok));
  const std::string archivePath = OnlyArchive();
  struct Case {
    const char* fault;
    TRestoreResult code;
    // Passed to the message text as the database left restricted. It is empty for every case here.
    const char* leftRestricted;
  };
  const Case cases[] = {
      {R"({"filelistonly": "empty"})", TRestoreResult::EmptyFileList, ""},
      {R"({"master_files": "empty"})", TRestoreResult::NoLogicalFile, ""},
      {R"({"sysdatabases": "error"})", TRestoreResult::DatabaseCheckFailed, ""},
      {R"({"restore": "error"})", TRestoreResult::StatementFailed, ""},
      {R"({"alter_restricted": "error"})", TRestoreResult::StatementFailed, ""},
      // The switch back fails, but the restore brought the access mode of the backup: the data
      // is replaced and open to all, which is what was asked for.
      {R"({"alter_multi": "error"})", TRestoreResult::Ok, ""},
  };
  // Each fault runs once without keepDump and once with it, so the dump is shown to stay only when
  // asked for, even when the restore fails.
  for (const bool bakSave : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.fault) + (bakSave ? " bakSave" : ""));
      // Clears the working folder between rounds, so the dump count below covers this round alone.
      for (const auto& f : FolderNames(work)) std::filesystem::remove(work + f);
      request.keepDump = bakSave;
      Fault(c.fault);
      EXPECT_EQ(Restore(archivePath), Code(c.code));
      Fault("{}");
      // Only the alter_multi case may leave the database restricted. It is opened by hand so the
      // next case starts from MULTI_USER.
      if (std::string(c.fault).find("alter_multi") == std::string::npos)
        EXPECT_EQ(UserAccess("vindle"), "MULTI_USER");
      else
        Exec("ALTER DATABASE [vindle] SET MULTI_USER");
      EXPECT_EQ(FolderNames(work).size(), bakSave ? 1u : 0u);
      // The last message is the text for the case's code with an aftermath naming no restricted
      // database.
      EXPECT_EQ(ui.Messages().back(), RestoreOutcomeText(Code(c.code), {c.leftRestricted, ""}));
    }
  }
}

TEST_F(ServerJobs, CreationFailureIs283) {
  ASSERT_EQ(Backup("vindle_Nord"), Code(TBackupResult::Ok));
  Exec("DROP DATABASE [vindle_Nord]");
  Fault(R"({"create_database": "error"})");
  EXPECT_EQ(Restore(OnlyArchive()), 283);
}

TEST_F(ServerJobs, DumpOfAnotherDatabaseIs282) {
  const std::string dump = work + "nord.bak";
  Exec("BACKUP DATABASE [vindle_Nord] TO DISK = " + QuoteString(dump));
  TArchiveSpec spec;
  // The header names vindle_Sud while the dump holds vindle_Nord, so none of the dump's files
  // match the target.
  spec.dbName = "vindle_Sud";
  spec.dump = ReadFileBytes(dump);
  std::filesystem::remove(dump);
  WriteCraftedArchive(archive + "mixed.kbk", spec);
  EXPECT_EQ(Restore(archive + "mixed.kbk"), Code(TRestoreResult::NoMatchingFiles));
  // The refused restore must not leave vindle_Sud restricted.
  EXPECT_EQ(UserAccess("vindle_Sud"), "MULTI_USER");
}

TEST_F(ServerJobs, SystemDatabaseInTheHeaderIsRefusedBeforeTheServerSeesIt) {
  const std::string dump = work + "x.bak";
  Exec("BACKUP DATABASE [vindle] TO DISK = " + QuoteString(dump));
  TArchiveSpec spec;
  // Mixed case: the refusal does not depend on how the system database's name is written.
  spec.dbName = "Master";
  spec.dump = ReadFileBytes(dump);
  WriteCraftedArchive(archive + "evil.kbk", spec);
  // Every statement would fail now; the refusal comes first.
  Fault(R"({"sysdatabases": "error", "alter_restricted": "error"})");
  EXPECT_EQ(Restore(archive + "evil.kbk"), Code(TRestoreResult::NotAnArchiveOfThisKind));
  Fault("{}");
  EXPECT_EQ(UserAccess("master"), "MULTI_USER");
}

namespace {

// Ordered by file_id, so the data file comes first and the log file second.
const char* kNordFiles =
    "SELECT physical_name FROM sys.master_files WHERE database_id = DB_ID(N'vindle_Nord') "
    "ORDER BY file_id";

}  // namespace

TEST_F(ServerJobs, RestoreUnderAnotherNameLeavesTheOriginalAndItsFilesAlone) {
  const auto originalFiles = Column(kNordFiles);
  const std::string dataFolder = originalFiles.at(0).substr(0, originalFiles[0].rfind('/') + 1);
  ASSERT_EQ(Backup("vindle_Nord"), Code(TBackupResult::Ok));
  const std::string archivePath = OnlyArchive();
  Exec("DELETE FROM [vindle_Nord].[dbo].[Pojazdy]");

  // The restore goes to a new database under this name, not to the one named in the archive.
  request.restoreAs = "Nord copy";
  // Twice: the second time the copy exists and has the original's logical file names.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Restore(archivePath), Code(TRestoreResult::Ok));
    EXPECT_EQ(Column("SELECT count(*) FROM [Nord copy].[dbo].[Pojazdy]"),
              std::vector<std::string>{"4"});
    EXPECT_EQ(
        Column("SELECT physical_name FROM sys.master_files WHERE database_id = "
               "DB_ID(N'Nord copy') ORDER BY file_id"),
        (std::vector<std::string>{dataFolder + "Nord copy.mdf", dataFolder + "Nord copy_log.ldf"}));
    EXPECT_EQ(UserAccess("Nord copy"), "MULTI_USER");
    // The original keeps its files and its emptied table, so the copy never wrote over it.
    EXPECT_EQ(Column(kNordFiles), originalFiles);
    EXPECT_EQ(Column("SELECT count(*) FROM [vindle_Nord].[dbo].[Pojazdy]"),
              std::vector<std::string>{"0"});
  }

  // Without a name of its own the archive's database is restored, as always.
  request.restoreAs.clear();
  ASSERT_EQ(Restore(archivePath), Code(TRestoreResult::Ok));
  EXPECT_EQ(Column("SELECT count(*) FROM [vindle_Nord].[dbo].[Pojazdy]"),
            std::vector<std::string>{"4"});
  EXPECT_EQ(Column(kNordFiles), originalFiles);
}

TEST_F(ServerJobs, UnusableNameToRestoreUnderIsRefusedBeforeTheServerSeesIt) {
  ASSERT_EQ(Backup("vindle_Nord"), Code(TBackupResult::Ok));
  Fault(R"({"sysdatabases": "error", "alter_restricted": "error"})");
  // A system database, a name with a parent-folder step, and a name with a backslash. Each is
  // refused with 283 while the faults would fail any server statement.
  for (const char* name : {"master", "x/../y", "a\\b"}) {
    SCOPED_TRACE(name);
    request.restoreAs = name;
    EXPECT_EQ(Restore(OnlyArchive()), 283);
  }
  Fault("{}");
  EXPECT_EQ(UserAccess("master"), "MULTI_USER");
  // A refused name writes no dump.
  EXPECT_TRUE(FolderNames(work).empty());
}

TEST_F(ServerJobs, ACopyUnderAnotherNameDoesNotTakeTheOriginalsFiles) {
  const auto originalFiles = Column(kNordFiles);
  // An administrator's copy: the same logical names, files of its own.
  const std::string dump = work + "by-hand.bak";
  const std::string copyFolder = scratch.Subfolder("copy");
  Exec("BACKUP DATABASE [vindle_Nord] TO DISK = " + QuoteString(dump));
  // Nord_2 shares the logical names of vindle_Nord but has files of its own in the copy folder. A
  // match by logical name alone would find both databases.
  Exec("RESTORE DATABASE [Nord_2] FROM DISK = " + QuoteString(dump) +
       " WITH REPLACE, MOVE N'vindle_Nord' TO " + QuoteString(copyFolder + "n2.mdf") +
       ", MOVE N'vindle_Nord_log' TO " + QuoteString(copyFolder + "n2.ldf"));
  std::filesystem::remove(dump);

  ASSERT_EQ(Backup("vindle_Nord"), Code(TBackupResult::Ok));
  Exec("DELETE FROM [vindle_Nord].[dbo].[Pojazdy]");
  EXPECT_EQ(Restore(OnlyArchive()), 0);
  EXPECT_EQ(Column("SELECT count(*) FROM [vindle_Nord].[dbo].[Pojazdy]"),
            std::vector<std::string>{"4"});
  // Restoring vindle_Nord leaves its own paths as they were and Nord_2's paths unchanged.
  EXPECT_EQ(Column(kNordFiles), originalFiles);
  EXPECT_EQ(Column("SELECT physical_name FROM sys.master_files WHERE database_id = "
                   "DB_ID(N'Nord_2') ORDER BY file_id"),
            (std::vector<std::string>{copyFolder + "n2.mdf", copyFolder + "n2.ldf"}));
}

TEST_F(ServerJobs, SwitchingBackToMultiUserIsRetriedOnAConnectionOfItsOwn) {
  ASSERT_EQ(Backup("vindle"), Code(TBackupResult::Ok));
  const std::string archivePath = OnlyArchive();
  struct Case {
    const char* fault;
    TRestoreResult code;
    const char* access;
    bool leftRestricted;
  };
  const Case cases[] = {
      {R"({"alter_multi": {"mode": "error", "times": 1}})", TRestoreResult::Ok, "MULTI_USER",
       false},
      {R"({"alter_multi": {"mode": "disconnect", "times": 1}})", TRestoreResult::Ok, "MULTI_USER",
       false},
      // The server went away during the restore; the switch back still happens.
      {R"({"restore": {"mode": "disconnect", "times": 1}})", TRestoreResult::StatementFailed,
       "MULTI_USER", false},
      {R"({"alter_multi": {"mode": "error", "times": 2}})", TRestoreResult::Ok, "MULTI_USER",
       false},
      // The restore failed and the database stays as the restore made it: restricted.
      {R"({"alter_multi": {"mode": "error", "times": 2}, "restore": "error"})",
       TRestoreResult::StatementFailed, "RESTRICTED_USER", true},
      {R"({"alter_multi": "error", "restore": {"mode": "disconnect", "times": 1}})",
       TRestoreResult::StatementFailed, "RESTRICTED_USER", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // RestoreUnder reopens the shared connection afterwards, since a disconnect fault may have
    // closed it.
    EXPECT_EQ(RestoreUnder(c.fault, archivePath), Code(c.code));
    EXPECT_EQ(UserAccess("vindle"), c.access);
    // The aftermath names the database only when the restore left it restricted.
    EXPECT_EQ(last.aftermath.restrictedDatabase, c.leftRestricted ? "vindle" : "");
    EXPECT_EQ(ui.Messages().back(), RestoreOutcomeText(Code(c.code), last.aftermath));
    if (c.leftRestricted) {
      // The statement the message gives opens the database again.
      const std::string message = ui.Messages().back();
      // The message's last line is the statement itself, run here exactly as the message gives it.
      Exec(message.substr(message.rfind('\n') + 1));
      EXPECT_EQ(UserAccess("vindle"), "MULTI_USER");
    }
  }
}

TEST_F(ServerJobs, ADatabaseTheRestoreCreatedIsDroppedWhenTheRestoreFails) {
  ASSERT_EQ(Backup("vindle_Nord"), Code(TBackupResult::Ok));
  const std::string archivePath = OnlyArchive();
  Exec("DROP DATABASE [vindle_Nord]");
  struct Case {
    const char* fault;
    TRestoreResult code;
  };
  const Case cases[] = {
      {R"({"restore": "error"})", TRestoreResult::StatementFailed},
      {R"({"filelistonly": "empty"})", TRestoreResult::EmptyFileList},
      {R"({"restore": {"mode": "disconnect", "times": 1}})", TRestoreResult::StatementFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(RestoreUnder(c.fault, archivePath), Code(c.code));
    // A database that the failed restore itself created is gone again, and none is reported as
    // left restricted.
    EXPECT_TRUE(Column("SELECT name FROM sys.databases WHERE name = N'vindle_Nord'").empty());
    EXPECT_EQ(last.aftermath.restrictedDatabase, "");
  }
  // A database that was there before stays, also when its restore fails.
  ASSERT_EQ(Restore(archivePath), Code(TRestoreResult::Ok));
  Fault(R"({"restore": "error"})");
  EXPECT_EQ(Restore(archivePath), Code(TRestoreResult::StatementFailed));
  Fault("{}");
  // The failed restore left the existing database and its 4 rows in place.
  EXPECT_EQ(Column("SELECT count(*) FROM [vindle_Nord].[dbo].[Pojazdy]"),
            std::vector<std::string>{"4"});
}

// The server dies in the middle of the backup's statement: the cause is the lost connection,
// not the driver's "Statement failed".
TEST_F(ServerJobs, ABackupWhoseServerDiesIsToldTheConnectionWasLost) {
  // Holds the backup statement on the server for 30 seconds, so the SIGKILL 500 ms after the stage
  // starts lands while the statement is still running.
  Fault(R"({"backup": {"mode": "delay", "seconds": 30}})");
  TServerKiller killer(standin->Pid());
  backup.ctx.progress = &killer;
  const TBackupOutcome outcome = backup.MakeBackup(cmd, archive, work, false, "vindle");
  EXPECT_EQ(outcome.code, Code(TBackupResult::ServerOrCopyFailed));
  // The streamed detail is printed when the connectionLost flag is not set.
  EXPECT_TRUE(outcome.connectionLost) << outcome.detail;
  EXPECT_TRUE(FolderNames(archive).empty());
}

// The same in the middle of the restore's statement.
TEST_F(ServerJobs, ARestoreWhoseServerDiesIsToldTheConnectionWasLost) {
  ASSERT_EQ(Backup("vindle"), Code(TBackupResult::Ok));
  Fault(R"({"restore": {"mode": "delay", "seconds": 30}})");
  TServerKiller killer(standin->Pid());
  // The restore reports its stages through the request's progress, not through ctx.progress as the
  // backup does.
  request.progress = &killer;
  EXPECT_EQ(Restore(OnlyArchive()), Code(TRestoreResult::StatementFailed));
  EXPECT_TRUE(last.connectionLost) << last.detail;
}
