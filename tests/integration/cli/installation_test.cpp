// What an installation relies on: the shipped systemd units as systemd reads them, and a tool
// that runs without the window toolkit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "standin.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

struct TCommandResult {
  int status = -1;
  std::string output;
};

TCommandResult RunShell(const std::string& command) {
  TCommandResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Every occurrence of from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

const std::string kUnits = std::string(KRT_SOURCE_DIR) + "/resources/systemd/";

TEST(Installation, ServiceAndTimerOfOneDatabaseVerify) {
  if (RunShell("command -v systemd-analyze").status != 0)
    GTEST_SKIP() << "systemd-analyze is not installed";
  TTempDir dir("krt-units");
  // Installed as the README says, with the paths of this build.
  std::string service = ReadText(kUnits + "krt-archive-backup@.service");
  service = Replaced(service, "/usr/local/bin/krt-archive", KRT_ARCHIVE_BIN);
  service = Replaced(service, "/etc/krt/backup-%i.conf", dir / "backup-vindle.conf");
  service = Replaced(Replaced(service, "User=krt", "User=root"), "Group=krt", "Group=root");
  WriteText(dir / "krt-archive-backup@vindle.service", service);
  fs::copy_file(kUnits + "krt-archive-backup@.timer", dir / "krt-archive-backup@vindle.timer");
  fs::copy_file(kUnits + "krt-archive-failure@.service",
                dir / "krt-archive-failure@krt-archive-backup@vindle.service");
  fs::copy_file(kUnits + "krt-backup.conf.example", dir / "backup-vindle.conf");

  const auto r = RunShell("cd " + dir.Path() +
                          " && systemd-analyze verify --man=no ./krt-archive-backup@vindle.service "
                          "./krt-archive-backup@vindle.timer "
                          "./krt-archive-failure@krt-archive-backup@vindle.service");
  EXPECT_EQ(r.status, 0) << r.output;
  // systemd only warns about a setting it cannot parse; any word from it is a fault.
  EXPECT_EQ(r.output, "");
}

// The exposure systemd rates the service at: 8.6 "EXPOSED" before it was hardened.
TEST(Installation, ServiceRatesAtMostFourForExposure) {
  if (RunShell("command -v systemd-analyze").status != 0)
    GTEST_SKIP() << "systemd-analyze is not installed";
  TTempDir dir("krt-units");
  fs::copy_file(kUnits + "krt-archive-backup@.service", dir / "krt-archive-backup@vindle.service");
  const auto r = RunShell("cd " + dir.Path() +
                          " && systemd-analyze security --offline=yes --no-pager "
                          "./krt-archive-backup@vindle.service");
  const std::string mark = "Overall exposure level for krt-archive-backup@vindle.service: ";
  const size_t at = r.output.find(mark);
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_LE(std::stod(r.output.substr(at + mark.size())), 4.0) << r.output;
}

// What the failure unit runs, as systemd would run it for a failed backup of vindle, with
// systemctl and journalctl answering for that unit.
TEST(Installation, FailureUnitWritesAnErrorLineAndRunsTheConfiguredCommand) {
  TTempDir dir("krt-units");
  const std::string unit = ReadText(kUnits + "krt-archive-failure@.service");
  const size_t start = unit.find("\nExecStart=");
  ASSERT_NE(start, std::string::npos);
  const size_t begin = start + std::string("\nExecStart=").size();
  std::string command = unit.substr(begin, unit.find('\n', begin) - begin);
  command = Replaced(Replaced(command, "$$", "$"), "%I", "krt-archive-backup@vindle");
  WriteText(dir / "systemctl", "#!/bin/sh\necho exit-code\n");
  WriteText(dir / "journalctl",
            "#!/bin/sh\necho \"krt-archive backup: cannot connect to the SQL Server x\"\n");
  fs::permissions(dir / "systemctl", fs::perms::owner_all);
  fs::permissions(dir / "journalctl", fs::perms::owner_all);
  const std::string path = "PATH=" + dir.Path() + ":$PATH ";

  const auto quiet = RunShell(path + "KRT_ON_FAILURE= " + command);
  EXPECT_EQ(quiet.status, 0) << quiet.output;
  EXPECT_EQ(quiet.output,
            "<3>krt-archive-backup@vindle failed (exit-code): krt-archive backup: cannot connect "
            "to the SQL Server x\n");

  const auto told =
      RunShell(path + "KRT_ON_FAILURE='echo \"told: $1\" > " + dir / "told" + "' " + command);
  EXPECT_EQ(told.status, 0) << told.output;
  EXPECT_EQ(ReadText(dir / "told"), "told: krt-archive-backup@vindle\n");
}

// The tool runs on servers without a display: it must not need the window toolkit.
TEST(Installation, ToolNeedsNoWindowLibraries) {
  const auto r = RunShell(std::string("ldd ") + KRT_ARCHIVE_BIN);
  if (r.status != 0) GTEST_SKIP() << "ldd cannot read the program: " << r.output;
  EXPECT_EQ(r.output.find("libQt"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("libodbc"), std::string::npos) << r.output;
}

}  // namespace
