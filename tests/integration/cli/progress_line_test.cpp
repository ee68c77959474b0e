// The progress line of long commands: drawn on a terminal, never into a pipe or a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "standin.h"

namespace {

struct TPtyRun {
  int exitCode = -1;
  std::string terminal;  // what the program wrote to its stderr terminal
};

// Runs krt-archive with stderr on a pseudo-terminal and stdout into /dev/null.
TPtyRun RunOnTerminal(std::vector<std::string> args) {
  int master = -1, slave = -1;
  TPtyRun r;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  args.insert(args.begin(), KRT_ARCHIVE_BIN);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    close(master);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program closed the terminal
    r.terminal.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

TEST(ProgressLine, ShownOnATerminalUnlessQuiet) {
  TTempDir dir("krt-progress");
  {
    std::mt19937 rng(7);
    std::ofstream dump(dir / "dump.bak", std::ios::binary);
    for (int i = 0; i < 4 * 1024 * 1024; ++i) dump.put(static_cast<char>(rng() % 7));
  }
  const auto shown = RunOnTerminal({"pack", dir / "dump.bak", dir / "a.kbk", "--database", "v"});
  ASSERT_EQ(shown.exitCode, 0) << shown.terminal;
  EXPECT_NE(shown.terminal.find("compressing"), std::string::npos) << shown.terminal;
  EXPECT_NE(shown.terminal.find("%"), std::string::npos) << shown.terminal;
  // The line is taken away again, so the shell prompt starts on a clean line.
  ASSERT_GE(shown.terminal.size(), 4u);
  EXPECT_EQ(shown.terminal.substr(shown.terminal.size() - 4), "\r\x1b[K");

  const auto verified = RunOnTerminal({"verify", dir / "a.kbk"});
  EXPECT_EQ(verified.exitCode, 0) << verified.terminal;
  EXPECT_NE(verified.terminal.find("verifying"), std::string::npos) << verified.terminal;

  const auto quiet = RunOnTerminal({"verify", dir / "a.kbk", "--quiet"});
  EXPECT_EQ(quiet.exitCode, 0) << quiet.terminal;
  EXPECT_EQ(quiet.terminal, "");
}

}  // namespace
