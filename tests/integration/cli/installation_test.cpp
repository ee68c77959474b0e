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
  fs::copy_file(kUnits + "krt-backup.conf.example", dir / "backup-vindle.conf");

  const auto r = RunShell("cd " + dir.Path() +
                          " && systemd-analyze verify --man=no ./krt-archive-backup@vindle.service "
                          "./krt-archive-backup@vindle.timer");
  EXPECT_EQ(r.status, 0) << r.output;
  // systemd only warns about a setting it cannot parse; any word from it is a fault.
  EXPECT_EQ(r.output, "");
}

// The tool runs on servers without a display: it must not need the window toolkit.
TEST(Installation, ToolNeedsNoWindowLibraries) {
  const auto r = RunShell(std::string("ldd ") + KRT_ARCHIVE_BIN);
  if (r.status != 0) GTEST_SKIP() << "ldd cannot read the program: " << r.output;
  EXPECT_EQ(r.output.find("libQt"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("libodbc"), std::string::npos) << r.output;
}

}  // namespace
