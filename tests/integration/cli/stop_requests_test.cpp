// pack and extract stopped by SIGTERM, SIGINT or SIGHUP in the middle of their pass, as a
// scheduler or an administrator at the terminal stops them: the process ends by that signal,
// no temporary is left, and a file that already had the output's name is untouched.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "cli_process.h"

namespace {

// Names in dir that begin with name and go on: the temporaries written beside it.
std::vector<std::string> TemporariesOf(const std::string& dir, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& n : Names(dir))
    if (n.size() > name.size() && n.starts_with(name)) out.push_back(n);
  return out;
}

TEST(StoppedFileCommands, EndByTheSignalAndLeaveNoTemporary) {
  TTempDir root("krt-stop");
  const std::string files = root / "files";
  fs::create_directories(files);
  {
    std::mt19937 rng(3);
    std::ofstream dump(files + "/dump.bak", std::ios::binary);
    for (int i = 0; i < 2 * 1024 * 1024; ++i) dump.put(static_cast<char>(rng() % 5));
  }
  const auto packed = TProcess({KRT_ARCHIVE_BIN, "pack", files + "/dump.bak", files + "/a.kbk",
                                "--database", "vindle"},
                               ToolOptions(root.Path()))
                          .Wait();
  ASSERT_EQ(packed.exitCode, kExitOk) << packed.err;

  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string slowInput;  // the suffix of the input whose reads are slowed
    std::string output;     // the output's name in files
  };
  const std::vector<Case> cases = {
      {"extract", {"extract", files + "/a.kbk", files + "/out.bak"}, ".kbk", "out.bak"},
      {"pack",
       {"pack", files + "/dump.bak", files + "/b.kbk", "--database", "vindle"},
       ".bak",
       "b.kbk"},
  };
  for (const Case& c : cases) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(c.command + " stopped by signal " + std::to_string(sig));
      WriteFileBytes(files + "/" + c.output, "an earlier file of that name");
      std::vector<std::string> argv = {KRT_ARCHIVE_BIN};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      TProcess running(argv, ToolOptions(root.Path(), SlowReads(c.slowInput, 20)));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (TemporariesOf(files, c.output).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_FALSE(TemporariesOf(files, c.output).empty()) << "the pass never began";
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(running.Pid(), sig);
      const auto r = running.Wait();
      EXPECT_EQ(r.signal, sig) << r.err;
      EXPECT_NE(r.err.find("stopped on request by SIG"), std::string::npos) << r.err;
      EXPECT_EQ(TemporariesOf(files, c.output), std::vector<std::string>{});
      EXPECT_EQ(ReadFileBytes(files + "/" + c.output), "an earlier file of that name");
      std::vector<std::string> expected = {"a.kbk", "dump.bak", c.output};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Names(files), expected);
      fs::remove(files + "/" + c.output);
    }
  }
}

}  // namespace
