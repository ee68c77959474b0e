// krt-archive left running unattended for months: what runs killed hard leave is cleaned up,
// a database an interrupted restore left restricted is opened again, an archive on a read-only
// medium restores, retention is driven only by the tool's own names and a sane clock, and the
// server's own integrity checks can be asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "cli_process.h"
#include "unanswered_port.h"

namespace {

class UnattendedRuns : public TServerCommandsTest {
 protected:
  void SetFaults(const std::string& json) {
    const std::string faults = standin->DataDir() + "/standin-faults.json";
    WriteFileBytes(faults + ".new", json);
    fs::rename(faults + ".new", faults);
  }
  // A file as a run that ended an hour ago (or, with a negative age, one that starts later)
  // left it.
  void Plant(const std::string& path, int ageSeconds = 3600) {
    WriteFileBytes(path, "left behind");
    const timespec when = {::time(nullptr) - ageSeconds, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  std::string Access(const std::string& db) {
    const auto rows =
        Column("SELECT user_access_desc FROM sys.databases WHERE name = '" + db + "'");
    return rows.empty() ? "" : rows[0];
  }
  template <typename Condition>
  static bool WaitFor(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  }
};

// A backup killed in the middle of its pass leaves the plaintext dump and the unfinished archive
// with its temporaries; the next run of any server command removes them, and only them.
TEST_F(UnattendedRuns, LeftoversOfARunKilledHardAreRemovedByTheNextRun) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  // Never the tool's to remove: archives under any name, one set aside as damaged, a browser's
  // unfinished download, a restore's dump (it may be kept on purpose), a dump a user made under
  // the backup's shape of name, links, other files, and a file written after the run began.
  const std::vector<std::string> spared = {"bck2001-01-01_00_00_00.kbk", "manual.kbk",
                                           "bck2001-01-01_00_00_01.kbk.damaged", "notes.txt",
                                           "bck2001-01-01_00_00_04.kbk.part"};
  for (const auto& name : spared) Plant(archive + "/" + name);
  Plant(work + "/Rbck2001-01-01_00_00_00.bak");
  Plant(work + "/bck2001-01-01_00_00_05.bak");
  Plant(work + "/bck2001-01-01_00_00_02.bak", -3600);
  ASSERT_EQ(symlink((root / "elsewhere").c_str(), (work + "/bck2001-01-01_00_00_03.bak").c_str()),
            0);
  const auto archiveBefore = Names(archive), workBefore = Names(work);

  struct Case {
    std::string command;
    std::vector<std::string> args;
  };
  const std::string server = standin->ServerText();
  const std::vector<Case> cases = {
      {"backup", BackupArgs("vindle_Nord")},
      {"restore", {"restore", made, "--server", server, "--work-folder", work}},
      {"test-restore", {"test-restore", made, "--server", server, "--work-folder", work}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Killed while it compresses: the dump, the unfinished archive and its temporaries stay.
    const auto archiveStart = Names(archive);
    TProcess killed = Start(BackupArgs(), SlowReads(".bak", 300));
    ASSERT_TRUE(WaitFor([&] {
      for (const auto& n : Names(archive))
        if (n.find(".kbk.part-") != std::string::npos) return true;
      return false;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(killed.Pid(), SIGKILL);
    killed.Wait();
    std::vector<std::string> left;
    for (const auto& n : Names(archive))
      if (std::find(archiveStart.begin(), archiveStart.end(), n) == archiveStart.end())
        left.push_back(archive + "/" + n);
    for (const auto& n : Names(work))
      if (std::find(workBefore.begin(), workBefore.end(), n) == workBefore.end())
        left.push_back(work + "/" + n);
    ASSERT_GE(left.size(), 4u) << "the dump, .part, .tmp and .tmp.enc";

    const auto r = Run(c.args);
    ASSERT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_NE(r.out.find("removed what earlier runs left:"), std::string::npos) << r.out;
    for (const auto& path : left) {
      EXPECT_FALSE(fs::exists(path)) << path;
      EXPECT_NE(r.out.find(" " + path), std::string::npos) << path << "\n" << r.out;
    }
    std::vector<std::string> archiveNow;
    for (const auto& n : Names(archive))
      if (!EndsWith(n, ".kbk") ||
          std::find(archiveBefore.begin(), archiveBefore.end(), n) != archiveBefore.end())
        archiveNow.push_back(n);
    EXPECT_EQ(archiveNow, archiveBefore) << "the new archive of the backup case aside";
    EXPECT_EQ(Names(work), workBefore);
    EXPECT_NE(
        r.err.find("a restore's dump is in the folder: " + work + "/Rbck2001-01-01_00_00_00.bak"),
        std::string::npos)
        << "kept, but named: " << r.err;
    for (const auto& folder : {archive, work})
      EXPECT_FALSE(fs::exists(folder + "/.krt-archive.temporaries")) << folder;
  }
}

// A renamed archive is the administrator's, and one dated in the future (a clock that was wrong
// for a night) would otherwise take the place of a real archive among the newest.
TEST_F(UnattendedRuns, RetentionLeavesRenamedAndFutureDatedArchivesAlone) {
  PackArchive("bck2001-01-01_00_00_00.kbk", "vindle", "2001-01-01 00:00:00");
  PackArchive("bck2001-06-01_00_00_00.kbk", "vindle", "2001-06-01 00:00:00");
  PackArchive("manual-before-upgrade.kbk", "vindle", "2000-01-01 00:00:00");
  PackArchive("bck2098-01-01_00_00_00.kbk", "vindle", "2098-01-01 00:00:00");
  const auto r = BackupWith({"--keep", "2"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_NE(r.out.find("retention removed 1: bck2001-01-01_00_00_00.kbk"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("warning: " + archive +
                       "/bck2098-01-01_00_00_00.kbk is dated 2098-01-01 "
                       "00:00:00, later than now: it is kept"),
            std::string::npos)
      << r.err;
  // By name: the older kept archive, the new one, the future-dated one, the renamed one.
  const auto kept = ArchivesIn(archive);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0], "bck2001-06-01_00_00_00.kbk");
  EXPECT_EQ(kept[2], "bck2098-01-01_00_00_00.kbk");
  EXPECT_EQ(kept[3], "manual-before-upgrade.kbk");
}

// WITH CHECKSUM makes the server read every page's checksum: a damaged page that a plain backup
// copies into the archive fails the backup instead. The program's own statement stays plain.
TEST_F(UnattendedRuns, ChecksumBackupRefusesADamagedPageAPlainBackupCopies) {
  SetFaults(R"({"page_checksum": {"mode": "error", "database": "vindle"}})");
  auto checked = BackupArgs();
  checked.push_back("--checksum");
  const auto refused = Run(checked);
  EXPECT_EQ(refused.exitCode, kExitBackupFailed) << refused.err;
  EXPECT_EQ(Names(archive), std::vector<std::string>{});
  EXPECT_EQ(Names(work), std::vector<std::string>{});
  const auto plain = Run(BackupArgs());
  EXPECT_EQ(plain.exitCode, kExitOk) << plain.err;
  SetFaults("{}");
  const auto sound = Run(checked);
  EXPECT_EQ(sound.exitCode, kExitOk) << sound.err;
  EXPECT_EQ(ArchivesIn(archive).size(), 2u);
}

TEST_F(UnattendedRuns, TestRestoreFailsWithItsOwnCodeWhenCheckDbFindsErrors) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  const std::vector<std::string> args = {"test-restore",  made, "--server", standin->ServerText(),
                                         "--work-folder", work};
  SetFaults(R"({"checkdb": "error"})");
  const auto corrupt = Run(args);
  EXPECT_EQ(corrupt.exitCode, kExitConsistencyErrors) << corrupt.out << corrupt.err;
  EXPECT_NE(corrupt.err.find("DBCC CHECKDB reports errors in the restored database"),
            std::string::npos)
      << corrupt.err;
  EXPECT_NE(corrupt.err.find("2 consistency errors"), std::string::npos) << corrupt.err;
  EXPECT_NE(corrupt.err.find("was dropped"), std::string::npos) << corrupt.err;
  EXPECT_EQ(corrupt.out, "");
  EXPECT_EQ(ScratchDatabases(), std::vector<std::string>{});
  SetFaults("{}");
  const auto sound = Run(args);
  EXPECT_EQ(sound.exitCode, kExitOk) << sound.err;
  EXPECT_NE(sound.out.find("DBCC CHECKDB found no errors"), std::string::npos) << sound.out;
}

// A stop that comes once the scratch database is restored, before DBCC CHECKDB has run, leaves
// the archive unchecked: the run ends as a stop, never as a pass (CHECKDB would fail here).
TEST_F(UnattendedRuns, TestRestoreStoppedBeforeItsCheckEndsAsAStop) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  SetFaults(R"({"checkdb": "error",
                "use": {"mode": "delay", "seconds": 3, "database": "krt_test_restore_*"}})");
  TProcess running = Start(
      {"test-restore", made, "--server", standin->ServerText(), "--work-folder", work, "--json"});
  // The scratch database is there and the dump it came from is gone: only the checks are left.
  ASSERT_TRUE(WaitFor([&] { return !ScratchDatabases().empty() && Names(work).empty(); }));
  kill(running.Pid(), SIGTERM);
  const auto r = running.Wait();
  // Under load the stop may be seen as the restore step returns, or once it is over: either way
  // it ends as a stop, never as a pass.
  EXPECT_EQ(r.signal, SIGTERM) << r.out << r.err;
  EXPECT_NE(r.err.find("stopped on request by SIGTERM"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("found no errors"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("outcome":"stopped")"), std::string::npos) << r.out;
  EXPECT_EQ(ScratchDatabases(), std::vector<std::string>{});
}

// A stop while the run waits for another run's lock ends the wait at once: a service manager
// stopping the unit would otherwise wait out its own time limit and then kill it.
TEST_F(UnattendedRuns, AStopEndsTheWaitForAnotherRunsLock) {
  const std::string lockFile = archive + "/.krt-archive.lock";
  const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  auto args = BackupArgs();
  args.insert(args.end(), {"--lock-wait", "3600"});
  TProcessOptions options = ToolOptions(root.Path());
  options.limit = std::chrono::seconds(120);
  TProcess waiting(Args(args), options);
  // It waits once it has the lock file open.
  const auto opened = [&] {
    std::error_code ec;
    for (const auto& fd :
         fs::directory_iterator("/proc/" + std::to_string(waiting.Pid()) + "/fd", ec))
      if (fs::read_symlink(fd.path(), ec).string() == lockFile) return true;
    return false;
  };
  ASSERT_TRUE(WaitFor(opened));
  kill(waiting.Pid(), SIGTERM);
  const auto r = waiting.Wait();
  ::close(held);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_NE(r.err.find("while waiting for another run's lock of the archive folder"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Names(archive), std::vector<std::string>{});
  EXPECT_EQ(Names(work), std::vector<std::string>{});
}

// A month of nights on a clock made to run from tomorrow (libfaketime), with a SIGKILL of the
// backup every third night at a moment that moves through the run: under way at the start, in
// the server's BACKUP, while it compresses, while it verifies the new archive. Every next night
// succeeds, every archive left reads back whole, retention leaves exactly the newest --keep of
// all archives the nights made, and none of the user's files (some under look-alike names) goes.
TEST_F(UnattendedRuns, AMonthOfNightsWithAKillEveryThirdNight) {
  // The library itself rather than the faketime command, which runs the program as its child:
  // the kill must reach the run.
  const auto faketime = RunShell("ls /usr/lib/*/faketime/libfaketime.so.1");
  if (faketime.exitCode != 0) GTEST_SKIP() << "faketime is missing";
  const std::string library = faketime.out.substr(0, faketime.out.find('\n'));
  const std::vector<std::string> usersFiles = {archive + "/manual-before-upgrade.kbk",
                                               archive + "/bck2001-01-01_00_00_00.kbk.damaged",
                                               archive + "/bck2001-01-01_00_00_01.kbk.part",
                                               archive + "/notes.txt",
                                               work + "/bck2001-01-01_00_00_02.bak",
                                               work + "/Rbck2001-01-01_00_00_03.bak",
                                               work + "/company.mdb.part"};
  for (const auto& path : usersFiles) Plant(path);
  const std::set<std::string> planted = [&] {
    std::set<std::string> names;
    for (const auto& path : usersFiles) names.insert(fs::path(path).filename().string());
    return names;
  }();
  const auto archives = [&] {
    std::vector<std::string> out;
    for (const auto& n : ArchivesIn(archive))
      if (planted.count(n) == 0) out.push_back(n);
    return out;
  };

  const std::time_t first = TomorrowAtHalfPastTwo();
  // The nightly backup, started at moment of the simulated month with env (read faults).
  const auto startAt = [&](std::time_t moment, std::vector<std::string> env) {
    const std::string text = FakeTimeText(moment);
    auto preload = std::find_if(env.begin(), env.end(), [](const std::string& e) {
      return e.rfind("LD_PRELOAD=", 0) == 0;
    });
    if (preload == env.end())
      env.insert(env.end(), {"LD_PRELOAD=" + library, "ASAN_OPTIONS=verify_asan_link_order=0"});
    else
      *preload += ":" + library;
    env.insert(env.end(), {"FAKETIME=" + text, "FAKETIME_DONT_FAKE_MONOTONIC=1"});
    auto args = BackupArgs();
    args.insert(args.end(), {"--verify", "--keep", "5", "--quiet"});
    return Start(args, env);
  };
  const auto holdsLock = [&](pid_t pid) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
      if (fs::read_symlink(fd.path(), ec).string() == archive + "/.krt-archive.lock") return true;
    return false;
  };
  const auto anyName = [](const std::string& dir,
                          const std::function<bool(const std::string&)>& is) {
    for (const auto& n : Names(dir))
      if (is(n)) return true;
    return false;
  };
  enum class KillPoint { Start, ServerBackup, Compressing, Verifying };
  const std::vector<KillPoint> points = {KillPoint::Start, KillPoint::ServerBackup,
                                         KillPoint::Compressing, KillPoint::Verifying};

  std::set<std::string> made;  // every archive a night put under its final name
  const int nights = 30;
  int kills = 0;
  for (int night = 0; night < nights; ++night) {
    SCOPED_TRACE(night);
    const std::time_t when = first + night * 24 * 3600;
    const bool killed = night % 3 == 2 && night + 1 < nights;
    if (!killed) {
      const auto r = startAt(when, {}).Wait();
      ASSERT_EQ(r.exitCode, kExitOk) << r.err << r.out;
      for (const auto& n : archives()) made.insert(n);
      // Retention after every night that ended: the newest five of all that were made.
      const std::vector<std::string> all(made.begin(), made.end());
      const std::vector<std::string> newest(all.end() - std::min<std::ptrdiff_t>(all.size(), 5),
                                            all.end());
      EXPECT_EQ(archives(), newest);
      continue;
    }
    const KillPoint point = points[kills++ % points.size()];
    const auto before = archives();
    std::vector<std::string> env;
    if (point == KillPoint::ServerBackup)
      SetFaults(R"({"backup": {"mode": "slow", "seconds": 60}})");
    if (point == KillPoint::Compressing) env = SlowReads(".bak", 300);
    if (point == KillPoint::Verifying) env = SlowReads(".kbk", 300);
    TProcess running = startAt(when, env);
    const pid_t pid = running.Pid();
    const auto reached = [&] {
      switch (point) {
        case KillPoint::Start:
          return holdsLock(pid);
        case KillPoint::ServerBackup:
          return anyName(work, [&](const std::string& n) {
            return n.rfind("bck", 0) == 0 && EndsWith(n, ".bak") && planted.count(n) == 0;
          });
        case KillPoint::Compressing:
          return anyName(archive, [](const std::string& n) {
            return n.find(".kbk.part-") != std::string::npos;
          });
        case KillPoint::Verifying:
          return archives() != before;
      }
      return false;
    };
    ASSERT_TRUE(WaitFor(reached));
    kill(pid, SIGKILL);
    const auto r = running.Wait();
    // libfaketime names its shared memory and semaphore after the process and removes them at
    // exit; a killed run leaves them, and a later process given the same pid could not start.
    std::error_code gone;
    fs::remove("/dev/shm/faketime_shm_" + std::to_string(pid), gone);
    fs::remove("/dev/shm/sem.faketime_sem_" + std::to_string(pid), gone);
    SetFaults("{}");
    EXPECT_EQ(r.signal, SIGKILL) << r.err << r.out;
    for (const auto& n : archives()) made.insert(n);
  }
  EXPECT_EQ(kills, 9);

  // Every archive left reads back whole, whatever night made it and however it ended.
  const auto left = archives();
  ASSERT_EQ(left.size(), 5u);
  for (const auto& name : left) {
    const auto v = Run({"verify", archive + "/" + name});
    EXPECT_EQ(v.exitCode, kExitOk) << name << ": " << v.err;
  }
  // Nothing a run made is left beside them, and everything of the user's is there as it was.
  std::vector<std::string> expected(planted.begin(), planted.end());
  std::vector<std::string> present;
  for (const auto& dir : {archive, work})
    for (const auto& n : Names(dir))
      if (!(dir == archive && std::find(left.begin(), left.end(), n) != left.end()))
        present.push_back(n);
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, expected);
  for (const auto& path : usersFiles) EXPECT_EQ(ReadFileBytes(path), "left behind") << path;
}

// A connection to port on loopback is open (the kernel took it; nobody answers it).
bool ConnectionOpenTo(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto colon = remote.find(':');
    if (colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == port &&
        state == "01")
      return true;
  }
  return false;
}

// A stop while the login waits for a server that took the connection and never answers ends
// the run at once as a stop, not as a failed connection at the login's time limit.
TEST_F(UnattendedRuns, AStopEndsALoginToASilentServer) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  const auto archiveBefore = Names(archive);
  TUnansweredPort silent(TUnansweredPort::Kind::Silent);
  const std::string server = silent.ServerText();
  const std::vector<std::vector<std::string>> cases = {
      {"backup", "--server", server, "--database", "vindle", "--work-folder", work,
       "--archive-folder", archive, "--json"},
      {"restore", made, "--server", server, "--work-folder", work, "--json"},
      {"test-restore", made, "--server", server, "--work-folder", work, "--json"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    TProcessOptions options = ToolOptions(root.Path());
    options.limit = std::chrono::seconds(120);
    TProcess running(Args(args), options);
    ASSERT_TRUE(WaitFor([&] { return ConnectionOpenTo(silent.Port()); }));
    kill(running.Pid(), SIGTERM);
    const auto r = running.Wait();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, SIGTERM) << r.out << r.err;
    EXPECT_NE(r.err.find("stopped on request by SIGTERM; while logging in to the SQL Server " +
                         server + "; nothing was changed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("cannot connect"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(R"("outcome":"stopped")"), std::string::npos) << r.out;
    EXPECT_EQ(Names(archive), archiveBefore);
    EXPECT_EQ(Names(work), std::vector<std::string>{});
    // The next connection is a new one, not this run's.
    ASSERT_TRUE(WaitFor([&] { return !ConnectionOpenTo(silent.Port()); }));
  }
}

// A restore whose data went in but whose database cannot be opened to all users again says
// exactly that, with the statement to run, under its own code; status and the next run know it.
TEST_F(UnattendedRuns, RestoredButNotReopenedIsItsOwnOutcome) {
  // An archive of a database in restricted-user access: its restore brings that mode back.
  Column("ALTER DATABASE [vindle_Sud] SET RESTRICTED_USER WITH ROLLBACK IMMEDIATE");
  ASSERT_EQ(Run(BackupArgs("vindle_Sud")).exitCode, kExitOk);
  Column("ALTER DATABASE [vindle_Sud] SET MULTI_USER");
  Column("DELETE FROM [vindle_Sud].[dbo].[Pojazdy]");
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  SetFaults(R"({"alter_multi": {"mode": "error", "times": 2}})");
  const auto r = Run({"restore", made, "--server", standin->ServerText(), "--work-folder", work});
  SetFaults("{}");
  EXPECT_EQ(r.exitCode, kExitRestoredRestricted) << r.err;
  EXPECT_NE(r.err.find("the data was restored, but the database vindle_Sud could not be opened "
                       "to all users again"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("ALTER DATABASE [vindle_Sud] SET MULTI_USER"), std::string::npos) << r.err;
  EXPECT_NE(Column("SELECT count(*) FROM [vindle_Sud].[dbo].[Pojazdy]"),
            std::vector<std::string>{"0"})
      << "the data is back";
  EXPECT_EQ(Access("vindle_Sud"), "RESTRICTED_USER");
  EXPECT_EQ(Run({"status", "--archive-folder", archive}).exitCode, kExitLeftRestricted);
  ASSERT_EQ(Run(BackupArgs("vindle_Sud")).exitCode, kExitOk);
  EXPECT_EQ(Access("vindle_Sud"), "MULTI_USER");
}

// A restore that cannot learn whether users of the product are connected does not go on as if
// none were: it would restrict and replace the database under them.
TEST_F(UnattendedRuns, RestoreRefusesWhenTheUserCountCannotBeRead) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  Column("DELETE FROM [vindle].[dbo].[Pojazdy]");
  SetFaults(R"({"sysprocesses": "error"})");
  const auto r = Run({"restore", made, "--server", standin->ServerText(), "--work-folder", work});
  SetFaults("{}");
  EXPECT_EQ(r.exitCode, kExitFailure) << r.err;
  EXPECT_NE(r.err.find("could not say whether users of the product are connected"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Column("SELECT count(*) FROM [vindle].[dbo].[Pojazdy]"), std::vector<std::string>{"0"})
      << "nothing was restored";
  EXPECT_EQ(Access("vindle"), "MULTI_USER");
}

// A restore killed while the server restores leaves the database restricted to administrators.
// It noted that before restricting it, so the next run opens it again and says so; a database
// someone else restricted is only reported, with the statement that opens it.
TEST_F(UnattendedRuns, DatabaseLeftRestrictedByAKilledRestoreIsOpenedByTheNextRun) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  SetFaults(R"({"restore": {"mode": "delay", "seconds": 3}})");
  {
    // Another spelling of the same server than the next run's: the note names the server itself.
    const std::string spelling = "localhost," + std::to_string(standin->Port());
    TProcess restore = Start({"restore", made, "--server", spelling, "--work-folder", work});
    ASSERT_TRUE(WaitFor([&] { return Access("vindle") == "RESTRICTED_USER"; }));
    kill(restore.Pid(), SIGKILL);
    restore.Wait();
  }
  SetFaults("{}");
  ASSERT_EQ(Access("vindle"), "RESTRICTED_USER");
  Column("ALTER DATABASE [vindle_Nord] SET RESTRICTED_USER WITH ROLLBACK IMMEDIATE");

  const auto r = Run(BackupArgs());
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_NE(r.err.find("warning: database vindle was left in restricted-user mode by an "
                       "interrupted restore; it is open to all users again (MULTI_USER)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Access("vindle"), "MULTI_USER");

  const auto other = Run(BackupArgs("vindle_Nord"));
  EXPECT_EQ(other.exitCode, kExitOk) << other.err;
  EXPECT_NE(other.err.find("database vindle_Nord is not open to all users (restricted by someone "
                           "else"),
            std::string::npos)
      << other.err;
  EXPECT_NE(other.err.find("run: ALTER DATABASE [vindle_Nord] SET MULTI_USER"), std::string::npos)
      << other.err;
  EXPECT_EQ(Access("vindle_Nord"), "RESTRICTED_USER") << "not this tool's to change";

  const auto again = Run(BackupArgs());
  EXPECT_EQ(again.exitCode, kExitOk) << again.err;
  EXPECT_EQ(again.err.find("restricted"), std::string::npos)
      << "the note went once the database was open: " << again.err;
  // The killed restore's plain dump stays (it may be the only whole copy), and is named: in the
  // warning, the summary, and status, which names it without failing the check.
  std::string dump;
  for (const auto& name : Names(work))
    if (name.rfind("Rbck", 0) == 0) dump = work + "/" + name;
  ASSERT_FALSE(dump.empty());
  EXPECT_NE(again.err.find("warning: a restore's dump is in the folder: " + dump),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.out.find(", a restore's dump left in the clear: " + dump + "\n"),
            std::string::npos)
      << again.out;
  const auto status = Run({"status", "--archive-folder", archive});
  EXPECT_EQ(status.exitCode, kExitOk) << status.out;
  EXPECT_NE(status.out.find("status: NOTE: a restore's dump is in the working folder: " + dump),
            std::string::npos)
      << status.out;
  const auto json = Run({"status", "--archive-folder", archive, "--json"});
  EXPECT_NE(json.out.find(R"("restore_dumps":[")" + dump + R"("])"), std::string::npos) << json.out;
}

// The last good copy is often on a read-only medium: restore and test-restore lock and work in
// the working folder instead of the archive's. The archive folder is mounted read-only in a
// private mount namespace that ends with the run.
TEST_F(UnattendedRuns, RestoreAndTestRestoreWorkFromAReadOnlyArchiveFolder) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  const std::string listing = root / "listing";
  auto onReadOnlyMedium = [&](const std::vector<std::string>& args) {
    return RunAfterMounting("mount --bind " + archive + " " + archive +
                                " && mount -o remount,bind,ro " + archive + " " + archive,
                            args, listing);
  };
  const std::string server = standin->ServerText();
  for (const std::string command : {"restore", "test-restore"}) {
    SCOPED_TRACE(command);
    const auto r = onReadOnlyMedium({command, made, "--server", server, "--work-folder", work});
    if (r.exitCode == 97 || r.exitCode == 127)
      if (r.err.find("mount") != std::string::npos || r.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "cannot mount a read-only folder here: " << r.err;
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_EQ(ReadFileBytes(listing),
              ".krt-archive.lock\n" + fs::path(made).filename().string() + "\n");
    EXPECT_EQ(Names(work), std::vector<std::string>{});
  }
  EXPECT_EQ(Access("vindle"), "MULTI_USER");
  EXPECT_EQ(ScratchDatabases(), std::vector<std::string>{});
}

}  // namespace
