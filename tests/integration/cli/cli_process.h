#pragma once
// krt-archive run as a process, as an administrator or a scheduler runs it: the program copied
// beside a deployment file that logs in to a stand-in server, its output and exit collected,
// and a fixture with a server, a working folder and an archive folder per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/base/exit_codes.h"
#include "db/db.h"
#include "process_run.h"
#include "standin.h"
#include "test_files.h"
#include "tool_process.h"

namespace fs = std::filesystem;

// Names in a folder, sorted, without the folder lock.
inline std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out = FolderNames(dir);
  out.erase(std::remove(out.begin(), out.end(), ".krt-archive.lock"), out.end());
  return out;
}

// Environment that loads the read-fault library with the given settings. A sanitized program
// must accept a library loaded before its runtime.
inline std::vector<std::string> ReadFaults(std::vector<std::string> settings) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  settings.insert(settings.begin(), "LD_PRELOAD=" KRT_READ_FAULTS_LIB);
  settings.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                     "verify_asan_link_order=0");
  return settings;
}

// Environment that makes every read of files ending in suffix take ms milliseconds.
inline std::vector<std::string> SlowReads(const std::string& suffix, int ms) {
  return ReadFaults({"KRT_SLOW_READ_SUFFIX=" + suffix, "KRT_SLOW_READ_MS=" + std::to_string(ms)});
}

// Environment that flips the byte at offset in every read of files ending in suffix.
inline std::vector<std::string> BadReads(const std::string& suffix, int offset) {
  return ReadFaults(
      {"KRT_BAD_READ_SUFFIX=" + suffix, "KRT_BAD_READ_OFFSET=" + std::to_string(offset)});
}

// 02:30 tomorrow on this computer's clock: the first night of a simulated month.
inline std::time_t TomorrowAtHalfPastTwo() {
  const std::time_t tomorrow = std::time(nullptr) + 24 * 3600;
  std::tm day = *std::localtime(&tomorrow);
  day.tm_hour = 2;
  day.tm_min = 30;
  day.tm_sec = 0;
  return std::mktime(&day);
}

// A moment as libfaketime takes it (FAKETIME, faketime -f).
inline std::string FakeTimeText(std::time_t moment) {
  char text[32];
  std::strftime(text, sizeof text, "@%Y-%m-%d %H:%M:%S", std::localtime(&moment));
  return text;
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Runs args (args[0] the program) with stderr on a terminal, as for an administrator at a
// console, with env added to the environment.
inline TProcessResult RunOnTerminal(std::vector<std::string> args,
                                    std::vector<std::string> env = {}) {
  TProcessOptions options;
  options.env = std::move(env);
  options.errorsOnTerminal = true;
  return RunProcess(std::move(args), options);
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
  // The installed tool started with args, its run record in the test's folder.
  TProcess Start(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    return TProcess(Args(std::move(args)), ToolOptions(root.Path(), std::move(env)));
  }
  TProcessResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    return Start(std::move(args), std::move(env)).Wait();
  }
  // Backs up vindle with extra arguments.
  TProcessResult BackupWith(const std::vector<std::string>& extra,
                            std::vector<std::string> env = {}) const {
    auto args = BackupArgs();
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args, std::move(env));
  }
  // Runs the installed tool with args in a mount namespace of its own, after mountCommand (exit
  // 97 when it fails); what the archive folder holds afterwards is written to listing.
  TProcessResult RunAfterMounting(const std::string& mountCommand,
                                  const std::vector<std::string>& args,
                                  const std::string& listing) const {
    std::string command = mountCommand + " || exit 97; \"$0\"";
    for (size_t i = 1; i <= args.size(); ++i) command += " \"${" + std::to_string(i) + "}\"";
    command += "; rc=$?; ls -A " + archive + " > " + listing + "; exit $rc";
    std::vector<std::string> shArgs = {"unshare", "-m", "--propagation", "private",
                                       "sh",      "-c", command,         tool->Binary()};
    shArgs.insert(shArgs.end(), args.begin(), args.end());
    return TProcess(shArgs, ToolOptions(root.Path())).Wait();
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
    WriteFileBytes(root / "packed.bak", "TAPE not really a backup");
    const auto r =
        Run({"pack", root / "packed.bak", archive + "/" + name, "--database", db, "--date", date});
    ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  }

  TTempDir root{"krt-cli-server"};
  std::string archive, work;
  std::unique_ptr<TStandin> standin;
  std::unique_ptr<TInstalledTool> tool;
  TDbConnection conn;
};
