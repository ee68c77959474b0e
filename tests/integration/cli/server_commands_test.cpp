// krt-archive backup, restore and test-restore run as a scheduler runs them, against the
// stand-in SQL Server through the real FreeTDS driver and on Access files through MDBTools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "archive/archive_format.h"
#include "archive/archive_inspection.h"
#include "cli_process.h"
#include "db/db.h"
#include "jobs/job_results.h"
#include "product_session.h"
#include "standin.h"

extern char** environ;

namespace {

using ServerCommands = TServerCommandsTest;

// Retention counts only archives of the backed-up database and orders them by header date. Traced
// with --keep 2: run 0 leaves the 2099-named archive and made[0]. Run 1 removes the 2099-named
// one, whose 2001 header date is the oldest although its name sorts last. Runs 2 and 3 remove
// made[0] and made[1]. The fake, the text file and the vindle_Nord archive are never counted, so
// all of them survive.
TEST_F(ServerCommands, ScheduledBackupKeepsTheTwoNewestArchivesOfItsDatabase) {
  // Another database's archive, an old archive whose name sorts last but whose header date is
  // the oldest, a file that only looks like an archive, and a foreign file.
  auto nord = Run(BackupArgs("vindle_Nord"));
  ASSERT_EQ(nord.exitCode, kExitOk) << nord.err;
  // Taken before any vindle archive exists, so it holds only the vindle_Nord archive, which must
  // still be present at the end.
  const std::vector<std::string> nordArchive = ArchivesIn(archive);
  PackArchive("bck2099-12-31_23_59_59.kbk", "vindle", "2001-01-01 00:00:00");
  WriteFileBytes(archive + "/fake.kbk", "KVBF\x03 not an archive at all");
  WriteFileBytes(archive + "/notes.txt", "kept");

  std::vector<std::string> made;
  for (int run = 0; run < 4; ++run) {
    const auto r = BackupWith({"--verify", "--keep", "2"});
    ASSERT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_EQ(r.err, "") << "silent when stderr is not a terminal";
    // The first output line reads "backup: PATH, ...". The path is the text between that prefix
    // and the first comma.
    const size_t comma = r.out.find(',');
    ASSERT_NE(comma, std::string::npos) << r.out;
    const std::string path =
        r.out.substr(std::string("backup: ").size(), comma - std::string("backup: ").size());
    made.push_back(fs::path(path).filename());
    EXPECT_NE(r.out.find("verified"), std::string::npos) << r.out;
    // On the second run the 2099-named archive is the third vindle archive and the one retention
    // removes, so its name must be reported.
    if (run == 1) {
      EXPECT_NE(r.out.find("bck2099-12-31_23_59_59.kbk"), std::string::npos) << r.out;
    }
    // From the third run on, the archive made two runs earlier is the oldest of three and must be
    // named as removed.
    if (run >= 2) {
      EXPECT_NE(r.out.find(made[run - 2]), std::string::npos) << r.out;
    }
  }

  // Names(archive) is compared as a whole in its own sorted order, so the expected list is sorted
  // first.
  std::vector<std::string> expected = {made[2], made[3], "fake.kbk", "notes.txt"};
  expected.insert(expected.end(), nordArchive.begin(), nordArchive.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(archive), expected);
  // Every successful run takes its dump in the working folder and leaves nothing there.
  EXPECT_EQ(Names(work), std::vector<std::string>{});
  const TArchiveInspection inspected = InspectArchive(archive + "/" + made[3]);
  ASSERT_TRUE(inspected.Accepted()) << inspected.reason;
  const TArchiveInfo& fi = inspected.info;
  EXPECT_EQ(fi.databaseName, "vindle");
  EXPECT_EQ(VersionToText(fi.baseVersion), "3.2.0.5") << "the database version, as the window";
}

// Names go by the second; runs that follow each other at once must not replace each other's
// archive.
// Options before the command, as "krt-archive --quiet backup ..." is often written.
TEST_F(ServerCommands, ACommandAfterAnOptionIsRecognised) {
  // --quiet is placed before the command name. The status call below does the same with --json.
  auto args = BackupArgs();
  args.insert(args.begin(), "--quiet");
  const auto r = Run(args);
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(ArchivesIn(archive).size(), 1u);
  EXPECT_EQ(Run({"--json", "status", "--archive-folder", archive}).exitCode, kExitOk);
}

// Two vindle runs can fall in the same second. The two vindle entries read from the headers prove
// that neither archive replaced the other.
TEST_F(ServerCommands, BackToBackRunsKeepEveryArchive) {
  for (const std::string db : {"vindle", "vindle_Nord", "vindle_Sud", "vindle"}) {
    const auto r = Run(BackupArgs(db));
    ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  }
  std::vector<std::string> databases;
  // Reading each header's database name checks the archives' contents, not only that four files
  // exist.
  for (const auto& name : ArchivesIn(archive)) {
    const TArchiveInspection inspected = InspectArchive(archive + "/" + name);
    ASSERT_TRUE(inspected.Accepted()) << inspected.reason;
    const TArchiveInfo& fi = inspected.info;
    databases.push_back(fi.databaseName);
  }
  std::sort(databases.begin(), databases.end());
  EXPECT_EQ(databases, (std::vector<std::string>{"vindle", "vindle", "vindle_Nord", "vindle_Sud"}));
}

// An archive that does not read back is taken out of the archive pattern, and retention
// removes nothing after it.
TEST_F(ServerCommands, FailedVerificationKeepsTheOldArchives) {
  // With --keep 1, old.kbk is what retention would remove after a good run. Its survival shows
  // that retention did not run after the failed verification.
  PackArchive("old.kbk", "vindle", "2001-01-01 00:00:00");
  // The new archive reads back with one byte of its payload changed.
  const auto r = BackupWith({"--verify", "--keep", "1"}, BadReads(".kbk", 1000));
  // A failed verification gives its own exit code and writes nothing to stdout.
  EXPECT_EQ(r.exitCode, kExitVerifyFailed) << r.err;
  EXPECT_NE(r.err.find("does not read back"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ArchivesIn(archive), std::vector<std::string>{"old.kbk"});
  const auto names = Names(archive);
  ASSERT_EQ(names.size(), 2u);
  // There are two names: the bad archive renamed with .damaged added, and old.kbk. The check on
  // names[0] relies on the damaged name sorting first.
  EXPECT_TRUE(EndsWith(names[0], ".kbk.damaged")) << names[0];
}

// When the bad archive cannot be renamed it must not stay under its archive name, where the
// list would offer it and retention would count it; the message says what became of it.
TEST_F(ServerCommands, FailedVerificationWhoseRenameFailsLeavesNoBadArchiveUnderItsName) {
  PackArchive("old.kbk", "vindle", "2001-01-01 00:00:00");
  auto env = BadReads(".kbk", 1000);
  // Makes the rename to the .damaged name fail. The expected message shows the run reporting
  // Permission denied and deleting the file instead.
  env.push_back("KRT_FAIL_RENAME_SUFFIX=.damaged");
  const auto r = BackupWith({"--verify", "--keep", "1"}, env);
  EXPECT_EQ(r.exitCode, kExitVerifyFailed) << r.err;
  EXPECT_NE(r.err.find("does not read back"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(".damaged failed (Permission denied), so it was removed"), std::string::npos)
      << r.err;
  // The deleted file is never described as kept, and only old.kbk remains in the folder.
  EXPECT_EQ(r.err.find("kept as"), std::string::npos) << r.err;
  EXPECT_EQ(Names(archive), std::vector<std::string>{"old.kbk"});
}

TEST_F(ServerCommands, RetentionByAgeSparesTheNewArchiveWhateverItsNeighbours) {
  // The 2001 archive of the same database is past --keep-days 30 and is the only one removed.
  PackArchive("bck2001-01-01_00_00_00.kbk", "vindle", "2001-01-01 00:00:00");
  // A same-database archive dated in the future is not old enough to remove.
  PackArchive("a-future.kbk", "vindle", "2098-01-01 00:00:00");
  // An old archive of another database is outside this database's retention. With the new archive
  // and the future one, this leaves three archives.
  PackArchive("b-other.kbk", "vindle_Sud", "2001-01-01 00:00:00");
  const auto r = BackupWith({"--keep-days", "30"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_NE(r.out.find("retention removed 1: bck2001-01-01_00_00_00.kbk"), std::string::npos)
      << r.out;
  const auto names = Names(archive);
  EXPECT_EQ(std::count(names.begin(), names.end(), "bck2001-01-01_00_00_00.kbk"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "a-future.kbk"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "b-other.kbk"), 1);
  EXPECT_EQ(ArchivesIn(archive).size(), 3u);
}

// A run stopped while the server writes its dump, in the middle of the compression, while it
// writes the archive, or while it reads its new archive back, leaves no archive, no temporary
// file and no dump, the database as it was, and frees the folder. The server's backup is
// cancelled at once: it is slowed to take far longer than the test may run.
TEST_F(ServerCommands, BackupStoppedBySignalLeavesNothingAndFreesTheFolder) {
  // underWay is polled until the step named by the case is running. said is the text the stop
  // message must contain. options are extra backup arguments.
  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::function<bool()> underWay;
    std::string said;  // what the run says the stop left
    std::vector<std::string> options = {};
  };
  // Written only for the dump case, where it slows the server's backup far beyond the test. It is
  // removed after each case's three signals.
  const std::string faults = standin->DataDir() + "/standin-faults.json";
  const std::vector<Case> cases = {
      {"during the server's dump",
       {},
       [&] {
         return Column(
                    "SELECT count(*) FROM sys.dm_exec_requests WHERE command = "
                    "'BACKUP DATABASE'") == std::vector<std::string>{"1"};
       },
       "the unfinished archive and its temporary files were removed"},
      {"mid-compression", SlowReads(".bak", 300),
       [&] {
         // A .kbk.tmp name in the archive folder shows the compression has started writing.
         for (const auto& n : Names(archive))
           if (EndsWith(n, ".kbk.tmp")) return true;
         return false;
       },
       "the unfinished archive and its temporary files were removed"},
      // The payload reaches the archive's temporary: compressed, encrypted and being written.
      {"writing the archive", SlowReads(".bak", 300),
       [&] {
         for (const auto& n : Names(archive))
           if (std::error_code ec; n.find(".part-") != std::string::npos &&
                                   fs::file_size(archive + "/" + n, ec) > 0 && !ec)
             return true;
         return false;
       },
       "the unfinished archive and its temporary files were removed"},
      {"while verifying",
       SlowReads(".kbk", 300),
       [&] { return !ArchivesIn(archive).empty(); },
       "the new archive was removed before it was verified",
       {"--verify"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "during the server's dump")
      WriteFileBytes(faults, R"({"backup": {"mode": "slow", "seconds": 3600}})");
    // Each case runs three times, once per signal. Each run starts from an empty folder, which the
    // previous iteration's checks assert.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(sig);
      auto args = BackupArgs();
      args.insert(args.end(), c.options.begin(), c.options.end());
      TProcess running = Start(args, c.env);
      // Polls every 20 ms for up to 20 s. The ASSERT evaluates the condition again, so a timeout
      // fails the case.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!c.underWay() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_TRUE(c.underWay());
      // A further 300 ms lets the step move past its first moment before the signal arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(running.Pid(), sig);
      const auto r = running.Wait();
      // The run must end by the same signal it was sent, after its cleanup, not with an exit code.
      EXPECT_EQ(r.signal, sig) << r.err;
      EXPECT_NE(r.err.find("stopped on request by"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      // The lock file still exists here, since it is opened below without O_CREAT. So Names does
      // not list it, and an empty list means no archive and no temporary.
      EXPECT_EQ(Names(archive), std::vector<std::string>{});
      EXPECT_EQ(Names(work), std::vector<std::string>{});
      // The cancelled backup must leave vindle online with its four original rows.
      EXPECT_EQ(Column("SELECT state_desc FROM sys.databases WHERE name = 'vindle'"),
                std::vector<std::string>{"ONLINE"});
      EXPECT_EQ(Column("SELECT count(*) FROM [vindle].dbo.Pojazdy"), std::vector<std::string>{"4"});
      // The lock went with the process.
      const int fd = open((archive + "/.krt-archive.lock").c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      // A non-blocking exclusive flock succeeds only when no other process holds the lock. Success
      // proves the stopped run released the folder.
      EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
      close(fd);
    }
    fs::remove(faults);
  }
  // After every case and its faults file are gone, an ordinary backup must succeed again.
  const auto after = Run(BackupArgs());
  EXPECT_EQ(after.exitCode, kExitOk) << after.err;
}

TEST_F(ServerCommands, SecondRunOnTheSameFolderRefusesOrWaits) {
  // Slowing reads of the dump keeps the first run going long enough for the other two runs to meet
  // its lock.
  const std::vector<std::string> slow = SlowReads(".bak", 700);
  TProcess first = Start(BackupArgs(), slow);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits until anything appears in the archive folder, taken as the first run holding it. At the
  // deadline the loop simply ends.
  while (Names(archive).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  // Without --lock-wait the second run refuses at once and names the first run's process id.
  const auto refused = Run(BackupArgs("vindle_Nord"));
  EXPECT_EQ(refused.exitCode, kExitFolderBusy);
  EXPECT_NE(refused.err.find("another krt-archive run (process " + std::to_string(first.Pid())),
            std::string::npos)
      << refused.err;

  auto waitingArgs = BackupArgs("vindle_Nord");
  waitingArgs.insert(waitingArgs.end(), {"--lock-wait", "60"});
  // With --lock-wait 60 the run blocks until the first run ends, then makes its own archive. That
  // gives two archives, one per database.
  TProcess waiting = Start(waitingArgs);
  const auto firstResult = first.Wait();
  EXPECT_EQ(firstResult.exitCode, kExitOk) << firstResult.err;
  const auto waited = waiting.Wait();
  EXPECT_EQ(waited.exitCode, kExitOk) << waited.err;
  EXPECT_EQ(ArchivesIn(archive).size(), 2u);
}

// The archive folder on a small file system of its own (a private mount, gone with the run).
TEST_F(ServerCommands, FullDiskGivesAClearErrorAndNoPartialFile) {
  // Kept outside the archive folder so the listing stays readable after the private mount is gone.
  const std::string listing = root / "listing";
  auto onSmallDisk = [&](std::vector<std::string> extra) {
    auto args = BackupArgs();
    args.insert(args.end(), extra.begin(), extra.end());
    // Mounts a 4k tmpfs over the archive folder for this run alone and records that folder's
    // listing into the listing file.
    return RunAfterMounting("mount -t tmpfs -o size=4k krt-full " + archive, args, listing);
  };
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    TExitCode exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the estimate does not fit", {}, kExitNoSpace, "not enough free space in " + archive},
      {"the disk fills while writing", {"--no-space-check"}, kExitBackupFailed, "is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = onSmallDisk(c.extra);
    // The test is skipped only when one of these three exit codes comes with a message naming
    // mount or unshare. Any other result is judged against the case.
    if (r.exitCode == 97 || r.exitCode == 127 || r.exitCode == 1)
      if (r.err.find("mount") != std::string::npos || r.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "cannot mount a small file system here: " << r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // After the run the small disk must hold nothing but the lock: no archive and no partial file.
    EXPECT_EQ(ReadFileBytes(listing), ".krt-archive.lock\n")
        << "nothing but the lock on the full disk";
    EXPECT_EQ(Names(work), std::vector<std::string>{});
  }
}

TEST_F(ServerCommands, ExplicitLoginTakesItsPasswordFromTheEnvironmentOrAPrivateFile) {
  // Both files hold the same password. Only their modes differ, 0600 against 0644.
  const std::string goodFile = root / "pw-private", openFile = root / "pw-open";
  WriteFileBytes(goodFile, "standin\n");
  chmod(goodFile.c_str(), 0600);
  WriteFileBytes(openFile, "standin\n");
  chmod(openFile.c_str(), 0644);
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    std::vector<std::string> env;
    TExitCode exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"environment", {"--login", "sa"}, {"KRT_DB_PASSWORD=standin"}, kExitOk, ""},
      {"private file", {"--login", "sa", "--password-file", goodFile}, {}, kExitOk, ""},
      {"file others may read",
       {"--login", "sa", "--password-file", openFile},
       {},
       kExitUsage,
       "chmod 600"},
      {"no password", {"--login", "sa"}, {}, kExitUsage, "KRT_DB_PASSWORD"},
      {"wrong password",
       {"--login", "sa"},
       {"KRT_DB_PASSWORD=nope"},
       kExitConnect,
       "cannot connect"},
      {"password as an argument",
       {"--password", "standin"},
       {},
       kExitUsage,
       "unknown option --password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = BackupArgs();
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = Run(args, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (!c.message.empty()) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // No case may echo the password text to stderr, whatever its source.
    EXPECT_EQ(r.err.find("standin\n"), std::string::npos);
  }
}

TEST_F(ServerCommands, AccessBackupAndRestoreThroughMdbTools) {
  // The fixture folder is fixed at build time. Without the fixture the test is skipped, not
  // failed.
  const std::string fixture = std::string(KRT_ACCESS_FIXTURES) + "/company-2000.mdb";
  if (!fs::exists(fixture)) GTEST_SKIP() << "no Access fixtures at " << fixture;
  const std::string mdb = root / "company.mdb";
  fs::copy_file(fixture, mdb);
  fs::permissions(mdb, fs::perms::owner_read | fs::perms::owner_write);
  // Kept so the restored file can be compared byte for byte.
  const std::string original = ReadFileBytes(mdb);

  const auto b = Run(
      {"backup", "--access", mdb, "--work-folder", work, "--archive-folder", archive, "--verify"});
  ASSERT_EQ(b.exitCode, kExitOk) << b.err;
  const auto archives = ArchivesIn(archive);
  ASSERT_EQ(archives.size(), 1u);
  const TArchiveInspection inspected = InspectArchive(archive + "/" + archives[0]);
  ASSERT_TRUE(inspected.Accepted()) << inspected.reason;
  const TArchiveInfo& fi = inspected.info;
  EXPECT_EQ(fi.dbType, TDbKind::Access);
  EXPECT_EQ(VersionToText(fi.baseVersion), "3.1.2.7");

  // Overwriting with a different fixture means the bytes match the original only if the restore
  // really replaced the file.
  fs::copy_file(std::string(KRT_ACCESS_FIXTURES) + "/company-2003.mdb", mdb,
                fs::copy_options::overwrite_existing);
  const auto r =
      Run({"restore", archive + "/" + archives[0], "--access", mdb, "--work-folder", work});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(ReadFileBytes(mdb), original);
  EXPECT_EQ(Names(work), std::vector<std::string>{});
  EXPECT_EQ(ArchivesIn(archive).size(), 1u);
  // Names leaves out the lock file, so a count of one means the archive alone.
  EXPECT_EQ(Names(archive).size(), 1u) << "no temporary file beside the archive";
}

TEST_F(ServerCommands, TestRestoreLeavesNoScratchDatabaseWhateverTheArchive) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string good = archive + "/" + ArchivesIn(archive).at(0);
  // The payload damaged in its middle.
  std::string bytes = ReadFileBytes(good);
  // XOR with a nonzero mask always changes the byte. The index counts back 40 bytes from the end,
  // so the archive must be longer than that.
  bytes[bytes.size() - 40] ^= 0x5A;
  const std::string damaged = root / "damaged.kbk";
  WriteFileBytes(damaged, bytes);
  // A whole archive whose dump the server does not take for a backup.
  WriteFileBytes(root / "garbage.bak", "TAPE but nothing a server restores");
  const std::string rejected = root / "rejected.kbk";
  // pack wraps the garbage in a well-formed archive, so the failure must come from the server's
  // RESTORE, not from the archive format.
  ASSERT_EQ(Run({"pack", root / "garbage.bak", rejected, "--database", "vindle"}).exitCode,
            kExitOk);

  struct Case {
    std::string archive;
    TExitCode exitCode;
    std::string message;
    // For the good case cause is empty, and find("") returns 0, so that check holds whatever
    // stderr says.
    std::string cause;  // follows the code's own text
  };
  const std::vector<Case> cases = {
      {good, kExitOk,
       "settings rows 4, version 3.2.0.5, DBCC CHECKDB found no errors, dropped again", ""},
      {damaged, kExitRestoreFailed,
       "Error code " + std::to_string(Code(TRestoreResult::DecompressionFailed)), "; inflating: "},
      {rejected, kExitRestoreFailed,
       "Error code " + std::to_string(Code(TRestoreResult::StatementFailed)),
       "; server error 3241: The media family"},
  };
  // Taken once and compared after every case, so a scratch database must be dropped even when the
  // restore fails.
  const auto databasesBefore = Column("SELECT name FROM master.dbo.sysdatabases ORDER BY name");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const auto r =
        Run({"test-restore", c.archive, "--server", standin->ServerText(), "--work-folder", work});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    // Success and failure may report on different streams, so both are searched together.
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_EQ(ScratchDatabases(), std::vector<std::string>{});
    EXPECT_EQ(Column("SELECT name FROM master.dbo.sysdatabases ORDER BY name"), databasesBefore);
    EXPECT_EQ(Names(work), std::vector<std::string>{});
    EXPECT_EQ(Column("SELECT user_access_desc FROM sys.databases WHERE name = 'vindle'"),
              std::vector<std::string>{"MULTI_USER"});
  }
  // The damaged and rejected archives live under root, so the archive folder holds only the good
  // one.
  EXPECT_EQ(Names(archive).size(), 1u) << "no temporary file beside the archive";
}

TEST_F(ServerCommands, RestoreAsNeverTouchesTheOriginalDatabase) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  // The row is added after the backup: vindle now has 5 rows, and the archive holds 4.
  Column(
      "INSERT INTO [vindle].dbo.Pojazdy (ID, NrRejestracyjny, Marka, Model, Przebieg) "
      "VALUES (99, 'WX 99', 'Jelcz', '422', 1)");
  const std::string files =
      "SELECT physical_name FROM sys.master_files WHERE database_id = DB_ID('vindle') "
      "ORDER BY file_id";
  // File paths and row count are taken before the restore and must be unchanged after it.
  const auto originalFiles = Column(files);
  const auto originalRows = Column("SELECT count(*) FROM [vindle].dbo.Pojazdy");

  const auto r = Run({"restore", made, "--server", standin->ServerText(), "--work-folder", work,
                      "--as", "vindle_copy"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_NE(r.out.find("restored into database vindle_copy"), std::string::npos) << r.out;
  EXPECT_EQ(Column(files), originalFiles);
  EXPECT_EQ(Column("SELECT count(*) FROM [vindle].dbo.Pojazdy"), originalRows);
  EXPECT_EQ(Column("SELECT count(*) FROM [vindle_copy].dbo.Pojazdy"),
            std::vector<std::string>{"4"});
  // Every file of the copy must differ from every file of vindle, so the restore placed the copy's
  // files at new paths.
  for (const auto& copyFile : Column("SELECT physical_name FROM sys.master_files WHERE "
                                     "database_id = DB_ID('vindle_copy')"))
    for (const auto& original : originalFiles) EXPECT_NE(copyFile, original);
  EXPECT_EQ(Column("SELECT user_access_desc FROM sys.databases WHERE name = 'vindle'"),
            std::vector<std::string>{"MULTI_USER"});
}

// The service user may read the working folder but not delete from it: the server's dump stays
// behind. The run still makes the archive, but says which file is left and exits with 16.
TEST_F(ServerCommands, DumpThatCannotBeDeletedIsNamedAndExits16) {
  // The same uid and gid are given to setpriv below.
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::geteuid(), 0u) << "the tests run as root, so that a run can be made as nobody";
  // nobody reaches the program, its settings and the archive folder; the working folder stays
  // root's (the stand-in server writes the dump there, as root).
  fs::permissions(root.Path(), fs::perms(0755));
  const fs::path bin = fs::path(tool->Binary()).parent_path();
  fs::permissions(bin, fs::perms(0755));
  fs::permissions(bin / "kervolund-deploy.ini", fs::perms(0644));
  // The archive folder and the state folder belong to nobody so the run can write there. The
  // working folder stays root's, so the dump cannot be deleted.
  ASSERT_EQ(::chown(archive.c_str(), kNobody, kNobody), 0);
  const std::string state = root / "state";
  fs::create_directories(state);
  ASSERT_EQ(::chown(state.c_str(), kNobody, kNobody), 0);

  // setpriv changes uid and gid and clears supplementary groups before running the binary with the
  // backup arguments.
  std::vector<std::string> args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   tool->Binary()};
  for (const auto& a : BackupArgs()) args.push_back(a);
  const auto r = TProcess(args, ToolOptions(root.Path(), {"XDG_STATE_HOME=" + state})).Wait();
  // kExitTemporaryLeft is the exit code 16 the test name refers to.
  EXPECT_EQ(r.exitCode, kExitTemporaryLeft) << r.out << r.err;
  const auto left = Names(work);
  ASSERT_EQ(left.size(), 1u) << "the server's dump";
  // The message must give the left dump's full path, the system error and a hint about write
  // access.
  EXPECT_NE(r.err.find(work + "/" + left[0]), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("write access"), std::string::npos) << r.err;
  // The archive itself was made and reads.
  ASSERT_EQ(ArchivesIn(archive).size(), 1u);
  EXPECT_NE(r.out.find(ArchivesIn(archive)[0]), std::string::npos) << r.out;
  // A separate verify run confirms the archive made as nobody reads back.
  EXPECT_EQ(Run({"verify", archive + "/" + ArchivesIn(archive)[0]}).exitCode, kExitOk);
}

// Restoring one company's archive under the name of another database must not replace that
// database unless the administrator says so.
TEST_F(ServerCommands, RestoreAsRefusesADatabaseThatExistsUnlessToldToReplaceIt) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  // The row makes vindle_Nord differ from the archive's 4 rows, so any replacement would be
  // visible.
  Column(
      "INSERT INTO [vindle_Nord].dbo.Pojazdy (ID, NrRejestracyjny, Marka, Model, Przebieg) "
      "VALUES (99, 'WX 99', 'Jelcz', '422', 1)");
  const auto nordRows = Column("SELECT count(*) FROM [vindle_Nord].dbo.Pojazdy");
  const std::vector<std::string> restoreAsNord = {
      "restore",       made, "--server", standin->ServerText(),
      "--work-folder", work, "--as",     "vindle_Nord"};

  const auto refused = Run(restoreAsNord);
  // The refusal changes nothing: no stdout, the same rows, MULTI_USER access, an empty working
  // folder and only the one archive.
  EXPECT_EQ(refused.exitCode, kExitTargetExists) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("vindle_Nord"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--replace"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(Column("SELECT count(*) FROM [vindle_Nord].dbo.Pojazdy"), nordRows);
  EXPECT_EQ(Column("SELECT user_access_desc FROM sys.databases WHERE name = 'vindle_Nord'"),
            std::vector<std::string>{"MULTI_USER"});
  EXPECT_EQ(Names(work), std::vector<std::string>{});
  EXPECT_EQ(Names(archive).size(), 1u);

  auto replacing = restoreAsNord;
  replacing.push_back("--replace");
  const auto replaced = Run(replacing);
  // With --replace, vindle_Nord is overwritten and holds the 4 rows of vindle's archive.
  ASSERT_EQ(replaced.exitCode, kExitOk) << replaced.err;
  EXPECT_EQ(Column("SELECT count(*) FROM [vindle_Nord].dbo.Pojazdy"),
            std::vector<std::string>{"4"});
}

// Stopped while the payload is copied out, the restore changes nothing; stopped while the server
// restores, it finishes and opens the database to all users again before it ends.
TEST_F(ServerCommands, RestoreStoppedBySignalLeavesNoDatabaseRestricted) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  // vindle now has 5 rows against the archive's 4. A finished restore shows 4, an untouched
  // database 5.
  Column(
      "INSERT INTO [vindle].dbo.Pojazdy (ID, NrRejestracyjny, Marka, Model, Przebieg) "
      "VALUES (99, 'WX 99', 'Jelcz', '422', 1)");
  const std::string faults = standin->DataDir() + "/standin-faults.json";
  struct Case {
    std::string name;
    std::vector<std::string> env;
    bool serverStep;
  };
  const std::vector<Case> cases = {
      {"copying the payload", SlowReads(".kbk", 400), false},
      {"server restore", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Slows the server's RESTORE to about 3 s so SIGTERM lands inside it. The file is removed at
    // the end of each case.
    if (c.serverStep) WriteFileBytes(faults, R"({"restore": {"mode": "slow", "seconds": 3}})");
    TProcess running =
        Start({"restore", made, "--server", standin->ServerText(), "--work-folder", work}, c.env);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The server step: its RESTORE itself under way, not only the database restricted before it
    // (a stop then is still honoured, and nothing is restored).
    auto underWay = [&] {
      // While the payload is copied out, a temporary sits beside the archive, giving more than one
      // name.
      if (!c.serverStep) return Names(archive).size() > 1;
      return Column(
                 "SELECT count(*) FROM sys.dm_exec_requests WHERE command = 'RESTORE DATABASE'") ==
             std::vector<std::string>{"1"};
    };
    while (!underWay() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(underWay());
    kill(running.Pid(), SIGTERM);
    const auto r = running.Wait();
    if (c.serverStep) {
      // Stopped in the server step, the run completes the restore, exits normally and reports that
      // it finished before the stop. The table is back to 4 rows.
      EXPECT_EQ(r.exitCode, kExitOk) << r.err;
      EXPECT_NE(r.out.find("finished before the stop request"), std::string::npos) << r.out;
      EXPECT_EQ(Column("SELECT count(*) FROM [vindle].dbo.Pojazdy"), std::vector<std::string>{"4"});
    } else {
      // Stopped while copying, the run ends by SIGTERM and vindle keeps its 5 rows.
      EXPECT_EQ(r.signal, SIGTERM) << r.err;
      EXPECT_EQ(Column("SELECT count(*) FROM [vindle].dbo.Pojazdy"), std::vector<std::string>{"5"})
          << "the database was not touched";
    }
    // Either way vindle must be open to all users again, with no temporary left in either folder.
    EXPECT_EQ(Column("SELECT user_access_desc FROM sys.databases WHERE name = 'vindle'"),
              std::vector<std::string>{"MULTI_USER"});
    EXPECT_EQ(Names(archive).size(), 1u) << "no temporary file beside the archive";
    EXPECT_EQ(Names(work), std::vector<std::string>{});
    fs::remove(faults);
  }
}

TEST_F(ServerCommands, RestoreRefusedWhileProductUsersAreConnected) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  Column(
      "INSERT INTO [vindle].dbo.Pojazdy (ID, NrRejestracyjny, Marka, Model, Przebieg) "
      "VALUES (99, 'WX 99', 'Jelcz', '422', 1)");
  {
    // The session stays open until the closing brace of this block. The restore after the block
    // must then succeed.
    TProductSession product(standin->Port());
    ASSERT_TRUE(product.Connected());
    const auto r = Run({"restore", made, "--server", standin->ServerText(), "--work-folder", work});
    // The refused restore leaves vindle's 5 rows in place.
    EXPECT_EQ(r.exitCode, kExitUsersConnected) << r.err;
    EXPECT_EQ(Column("SELECT count(*) FROM [vindle].dbo.Pojazdy"), std::vector<std::string>{"5"});
    // A backup goes on while the product works.
    EXPECT_EQ(Run(BackupArgs("vindle_Nord")).exitCode, kExitOk);
  }
  const auto r = Run({"restore", made, "--server", standin->ServerText(), "--work-folder", work});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  // Once the session is gone the restore goes through, and vindle returns to the archive's 4 rows.
  EXPECT_EQ(Column("SELECT count(*) FROM [vindle].dbo.Pojazdy"), std::vector<std::string>{"4"})
      << r.out << r.err;
}

TEST_F(ServerCommands, EachCommandExplainsItselfAndRefusesMistakes) {
  struct Case {
    std::vector<std::string> args;
    TExitCode exitCode;
    std::string message;
  };
  // Help and usage errors for each command: help exits normally, and each mistake gives kExitUsage
  // with a specific message.
  const std::vector<Case> cases = {
      {{"backup", "--help"}, kExitOk, "Usage: krt-archive backup"},
      {{"restore", "--help"}, kExitOk, "Usage: krt-archive restore"},
      {{"test-restore", "--help"}, kExitOk, "Usage: krt-archive test-restore"},
      {{"backup"}, kExitUsage, "give --server INSTANCE or --access FILE"},
      {{"backup", "--server", "x", "--access", "y"}, kExitUsage, "not both"},
      {{"backup", "--server", "x", "--keep", "0"}, kExitUsage, "--keep must be a whole number"},
      {{"backup", "--server", "x", "--keep-days", "ten"}, kExitUsage, "--keep-days must be"},
      {{"restore", "--server", "x"}, kExitUsage, "restore takes one archive"},
      {{"test-restore", "a.kbk", "--access", "x"}, kExitUsage, "unknown option --access"},
      {{"restore", "a.kbk", "--access", "x", "--as", "y"}, kExitUsage, "--as names a database"},
      {{"restore", "a.kbk", "--server", "x", "--replace"}, kExitUsage, "--replace only with --as"},
  };
  for (const Case& c : cases) {
    // The trace label uses the first two arguments. Every case has at least one.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    // Help and error texts may go to different streams, so both are searched together.
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
  }
}

}  // namespace
