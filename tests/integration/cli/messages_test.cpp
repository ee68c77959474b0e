// What an operator reads when a run goes wrong: the cause, in words that send them to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli_process.h"
#include "product_session.h"

namespace {

class Messages : public TServerCommandsTest {
 protected:
  std::string Faults() const { return standin->DataDir() + "/standin-faults.json"; }
  std::string MadeArchive() {
    EXPECT_EQ(Run(BackupArgs()).exitCode, kExitOk);
    return archive + "/" + ArchivesIn(archive).at(0);
  }
};

// Mistakes found before anything reaches a server: nothing listens on port 1, so a run that
// tried to connect would end with exit 6.
TEST_F(Messages, MistakesAreToldInOneLineBeforeTheServerIsAsked) {
  const std::string openFile = root / "pw-open";
  WriteFileBytes(openFile, "standin\n");
  chmod(openFile.c_str(), 0644);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"relative working folder of a backup",
       {"backup", "--server", "127.0.0.1,1", "--work-folder", "work", "--archive-folder", archive},
       "--work-folder must be an absolute path"},
      {"relative working folder of a restore",
       {"restore", "a.kbk", "--server", "127.0.0.1,1", "--work-folder", "./work"},
       "--work-folder must be an absolute path"},
      {"password file others may read",
       {"backup", "--server", "127.0.0.1,1", "--login", "sa", "--password-file", openFile,
        "--work-folder", work, "--archive-folder", archive},
       "chmod 600 " + openFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, kExitUsage) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The command line was right: the whole usage would bury the one thing to fix.
    if (c.name == "password file others may read") {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

TEST_F(Messages, AnArchiveThatIsNotThereIsNotCalledNoArchive) {
  WriteFileBytes(root / "notes.kbk", "not an archive at all");
  struct Case {
    std::string command, archive, message;
  };
  const std::vector<Case> cases = {
      {"restore", root / "missing.kbk", "missing.kbk: cannot open: No such file or directory"},
      {"test-restore", root / "missing.kbk", "missing.kbk: cannot open: No such file or directory"},
      {"restore", root / "notes.kbk", "notes.kbk: not an archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.archive);
    const auto r = Run({c.command, c.archive, "--server", standin->ServerText()});
    EXPECT_EQ(r.exitCode, kExitUnreadable) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(Messages, UnreadableDeploymentFileSaysPermissionDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  // The tool and its deployment file where the user nobody reaches the tool but not the file.
  TTempDir place("krt-cli-nobody");
  chmod(place.Path().c_str(), 0755);
  fs::copy_file(tool->Binary(), place / "krt-archive");
  fs::copy_file(fs::path(tool->Binary()).parent_path() / "kervolund-deploy.ini",
                place / "kervolund-deploy.ini");
  chmod((place / "kervolund-deploy.ini").c_str(), 0600);
  const auto r = TProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                           place / "krt-archive", "backup", "--server", "127.0.0.1,1",
                           "--work-folder", "/tmp", "--archive-folder", "/tmp"},
                          ToolOptions(root.Path()))
                     .Wait();
  EXPECT_EQ(r.exitCode, kExitFailure) << r.err;
  EXPECT_NE(r.err.find("kervolund-deploy.ini: cannot be read: Permission denied"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("missing key"), std::string::npos) << r.err;
}

TEST_F(Messages, RefusalForConnectedUsersSpeaksOfTheRestore) {
  const std::string made = MadeArchive();
  TProductSession product(standin->Port());
  ASSERT_TRUE(product.Connected());
  const auto r = Run({"restore", made, "--server", standin->ServerText(), "--work-folder", work});
  EXPECT_EQ(r.exitCode, kExitUsersConnected) << r.err;
  EXPECT_NE(r.err.find("krt-archive restore: restore refused: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("run the restore again"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("will now close"), std::string::npos) << r.err;
}

// A stop while the archive is read is no sign of a damaged archive.
TEST_F(Messages, RestoreStoppedEarlySaysItWasStoppedOnRequest) {
  const std::string made = MadeArchive();
  TProcess running =
      Start({"restore", made, "--server", standin->ServerText(), "--work-folder", work},
            SlowReads(".kbk", 400));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Names(archive).size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(Names(archive).size(), 2u) << "the restore never began";
  kill(running.Pid(), SIGTERM);
  const auto r = running.Wait();
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_NE(r.err.find("stopped on request by SIGTERM; the restore ended before the server "
                       "step: database vindle on " +
                       standin->ServerText() + " was not changed"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Error code"), std::string::npos) << r.err;
}

// The server's own number and words reach the operator without a trace, and the run record.
TEST_F(Messages, ServerRefusalCarriesTheServersErrorNumberAndText) {
  const std::string made = MadeArchive();
  struct Case {
    std::string fault;
    std::vector<std::string> args;
    TExitCode exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"backup": "error"})", BackupArgs(), kExitBackupFailed,
       "server error 3201: Cannot open backup device"},
      {R"({"restore": "error"})",
       {"restore", made, "--server", standin->ServerText(), "--work-folder", work, "--as",
        "vindle_copy"},
       kExitRestoreFailed,
       "server error 3203: Read on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    WriteFileBytes(Faults(), c.fault);
    const auto r = Run(c.args);
    fs::remove(Faults());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // One line: the journal's last line, which the failure unit reports, holds the cause.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(ReadFileBytes(root / "state/krt/runs.jsonl").find(c.message), std::string::npos);
  }
}

// While the server writes its dump nothing reports progress; the line still counts the time.
TEST_F(Messages, ProgressLineTicksWhileTheServerWorks) {
  WriteFileBytes(Faults(), R"({"backup": {"mode": "delay", "seconds": 3}})");
  auto args = Args(BackupArgs());
  const auto r = RunOnTerminal(args, {"XDG_STATE_HOME=" + root / "state"});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_NE(r.err.find("server backup  0:01"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("server backup  0:02"), std::string::npos) << r.err;
}

}  // namespace
