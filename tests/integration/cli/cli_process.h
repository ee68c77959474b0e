#pragma once
// krt-archive run as a process, as an administrator or a scheduler runs it: the program copied
// beside a deployment file that logs in to a stand-in server, its output and exit collected,
// and a fixture with a server, a working folder and an archive folder per test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db.h"
#include "standin.h"
#include "tool_process.h"

namespace fs = std::filesystem;

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Names in a folder, sorted, without the folder lock.
inline std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename() != ".krt-archive.lock") out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Environment that makes every read of files ending in suffix take ms milliseconds.
inline std::vector<std::string> SlowReads(const std::string& suffix, int ms) {
  // A sanitized program must accept a library loaded before its runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" KRT_READ_FAULTS_LIB, "KRT_SLOW_READ_SUFFIX=" + suffix,
          "KRT_SLOW_READ_MS=" + std::to_string(ms),
          std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
              "verify_asan_link_order=0"};
}

// Environment that flips the byte at offset in every read of files ending in suffix.
inline std::vector<std::string> BadReads(const std::string& suffix, int offset) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" KRT_READ_FAULTS_LIB, "KRT_BAD_READ_SUFFIX=" + suffix,
          "KRT_BAD_READ_OFFSET=" + std::to_string(offset),
          std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
              "verify_asan_link_order=0"};
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct TPtyRun {
  int exitCode = -1;
  std::string terminal;  // what the program wrote to its stderr terminal
};

// Runs args (args[0] the program) with stderr on a pseudo-terminal and stdout into /dev/null,
// with env added to the environment.
inline TPtyRun RunOnTerminal(std::vector<std::string> args,
                             const std::vector<std::string>& env = {}) {
  int master = -1, slave = -1;
  TPtyRun r;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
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
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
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

class TServerCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    archive = root / "archive";
    work = root / "work";
    fs::create_directories(archive);
    fs::create_directories(work);
    standin = std::make_unique<TStandin>(
        root / "server",
        std::vector<std::string>{"--seed-demo", "--login", "sa:standin", "--login",
                                 std::string(kBuiltInUser) + ":" + kBuiltInPassword});
    tool = std::make_unique<TInstalledTool>(KRT_ARCHIVE_BIN, standin->Port());
    conn.SetConnectionString("Provider=SQLOLEDB.1;Data Source=" + standin->ServerText() +
                             ";User ID=sa;Password=standin");
    conn.SetDefaultDatabase("master");
    conn.Open();
  }

  std::vector<std::string> Args(std::vector<std::string> args) const {
    args.insert(args.begin(), tool->Binary());
    return args;
  }
  TToolResult Run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    return TRunningTool(Args(std::move(args)), env, root.Path()).Wait();
  }
  std::vector<std::string> BackupArgs(const std::string& db = "vindle") const {
    return {"backup",        "--server", standin->ServerText(), "--database", db,
            "--work-folder", work,       "--archive-folder",    archive};
  }
  std::vector<std::string> Column(const std::string& sql) {
    TDbCommand c;
    c.SetConnection(&conn);
    c.SetCommandText(sql);
    std::vector<std::string> out;
    const auto rows = c.Execute();
    for (const auto& row : rows->rows) out.push_back(row.at(0).value_or("<null>"));
    return out;
  }
  std::vector<std::string> ScratchDatabases() {
    return Column("SELECT name FROM master.dbo.sysdatabases WHERE name LIKE 'krt[_]test[_]%'");
  }
  std::vector<std::string> ArchivesIn(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& n : Names(dir))
      if (EndsWith(n, ".kbk")) out.push_back(n);
    return out;
  }
  // An archive of the database with the given header date, under the given name.
  void PackArchive(const std::string& name, const std::string& db, const std::string& date) {
    WriteAll(root / "packed.bak", "TAPE not really a backup");
    const auto r =
        Run({"pack", root / "packed.bak", archive + "/" + name, "--database", db, "--date", date});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  TTempDir root{"krt-cli-server"};
  std::string archive, work;
  std::unique_ptr<TStandin> standin;
  std::unique_ptr<TInstalledTool> tool;
  TDbConnection conn;
};
