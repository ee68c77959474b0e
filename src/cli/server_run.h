#pragma once
// What the server commands share: their options, their run (streams, progress line, signal
// checks) and small file and size helpers.

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive_commands.h"
#include "console_progress.h"
#include "retention.h"
#include "server_login.h"
#include "stop_signals.h"

inline constexpr const char* kDefaultDatabase = "vindle";

struct TBackupOptions {
  TDatabaseTarget target;
  std::string database = kDefaultDatabase;
  std::optional<std::string> workFolder, archiveFolder;
  bool verify = false;
  bool quiet = false;
  bool spaceCheck = true;
  TRetentionPolicy policy;
  int lockWait = 0;
};

struct TRestoreOptions {
  std::string archive;
  TDatabaseTarget target;
  std::optional<std::string> as;
  bool replace = false;  // --as may replace a database that exists
  std::optional<std::string> workFolder;
  bool quiet = false;
  bool spaceCheck = true;
  int lockWait = 0;
};

int RunBackup(const TBackupOptions& options, TCliOutput io);
int RunRestore(const TRestoreOptions& options, TCliOutput io);
int RunTestRestore(const TRestoreOptions& options, TCliOutput io);

// Everything a command shares: its streams, its progress line and the signal checks.
class TRun {
 public:
  TRun(const std::string& command, TCliOutput io, bool quiet)
      : command_(command), io_(io), progress_(TConsoleProgress::ShouldShow(quiet)) {}

  TConsoleProgress& Progress() { return progress_; }
  int Fail(int code, const std::string& message) {
    progress_.Finish();
    io_.err << "krt-archive " << command_ << ": " << message << "\n";
    return code;
  }
  void Warn(const std::string& message) {
    progress_.Finish();
    io_.err << "krt-archive " << command_ << ": warning: " << message << "\n";
  }
  void Summary(const std::string& line) {
    progress_.Finish();
    io_.out << command_ << ": " << line << "\n";
    io_.out.flush();
  }
  bool Stopped() const { return StopSignal() != 0; }
  // Says what the signal changed and ends the process by it.
  [[noreturn]] void EndStopped(const std::string& whatHappened) {
    progress_.Finish();
    io_.err << "krt-archive " << command_ << ": stopped by " << StopSignalName(StopSignal()) << "; "
            << whatHappened << "\n";
    io_.err.flush();
    io_.out.flush();
    EndByStopSignal();
  }

 private:
  std::string command_;
  TCliOutput io_;
  TConsoleProgress progress_;
};

using TClock = std::chrono::steady_clock;
double SecondsSince(TClock::time_point start);
std::string SecondsText(double seconds);
std::string RateText(uint64_t bytes, double seconds);
bool IsDirectory(const std::string& path);
std::optional<uint64_t> FileSize(const std::string& path);
// Everything up to the last '/', "./" when there is none.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);
bool SameDisk(const std::string& a, const std::string& b);
// Removes the files a job named and left behind; keep is spared.
void RemoveJobFiles(const std::vector<std::string>& files, const std::string& keep = {});
// The words a failed write gets when the disk of one of the folders is full.
std::string FullDiskHint(const std::vector<std::string>& folders);
