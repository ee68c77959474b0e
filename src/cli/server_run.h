#pragma once
// What the server commands share: their options, their run (streams, progress line, stop
// checks) and small file and size helpers.

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/archive_commands.h"
#include "cli/console_progress.h"
#include "cli/exit_codes.h"
#include "cli/retention.h"
#include "cli/run_report.h"
#include "cli/server_login.h"

inline constexpr const char* kDefaultDatabase = "vindle";

// Where a run reports, besides its messages on stderr.
struct TRunOutputs {
  bool quiet = false;  // no progress line
  bool json = false;   // one JSON object on stdout instead of the summary line
  std::optional<std::string> metricsFile;
  std::optional<std::string> stateFolder;  // of the run record; see StateFolder()
};

struct TBackupOptions {
  TDatabaseTarget target;
  std::string database = kDefaultDatabase;
  std::optional<std::string> workFolder, archiveFolder;
  bool verify = false;
  TRunOutputs outputs;
  bool checksum = false;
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
  TRunOutputs outputs;
  bool spaceCheck = true;
  int lockWait = 0;
};

int RunBackup(const TBackupOptions& options, TCliOutput io);
int RunRestore(const TRestoreOptions& options, TCliOutput io);
int RunTestRestore(const TRestoreOptions& options, TCliOutput io);

// Everything a command shares: its streams, its progress line, the stop checks, and its
// report, which ends once as the run record, the metrics file and, with --json, stdout.
class TRun {
 public:
  TRun(const std::string& command, TCliOutput io, const TRunOutputs& outputs);

  TConsoleProgress& Progress() { return progress_; }
  TRunReport& Report() { return report_; }
  // Reads the deployment settings and the texts; the exit code when they cannot be read.
  std::optional<int> LoadDeployment();
  // The run waited this long for another run's folder lock; that is not the job's time.
  void LockWaited(double seconds) { report_.lockWaitSeconds += seconds; }
  // The run's own time so far: since it began, without the lock wait.
  double JobSeconds() const;
  // Reports the failure, on one line, and returns code.
  int Fail(int code, const std::string& message);
  void Warn(const std::string& message);
  // The summary line of a run that went through (on stdout unless --json).
  void Summary(const std::string& line);
  // Reports success; returns 0.
  int Succeed();
  bool Stopped() const;
  // Says and records what the stop changed, then unwinds the run (TStoppedOnRequest).
  [[noreturn]] void EndStopped(const std::string& whatHappened);
  // Runs the command's steps: an error nobody expected that escapes them still ends the run as
  // a failure with its record, metrics and --json, so status never shows the run before as the
  // last. A stop (TStoppedOnRequest, no std::exception) unwinds as it is.
  template <typename Steps>
  int Guarded(Steps steps) {
    try {
      return steps();
    } catch (const std::exception& e) {
      return Fail(kExitFailure, std::string("unexpected error: ") + e.what());
    }
  }

 private:
  void End(int exitCode, const std::string& outcome, const std::string& message);

  std::string command_;
  TCliOutput io_;
  TRunOutputs outputs_;
  TConsoleProgress progress_;
  TRunReport report_;
  std::chrono::steady_clock::time_point begun_;
  std::string summary_;
  bool ended_ = false;
};

// A server command's connection to its target, with the command and the data set on it.
struct TServerSession {
  TDbConnection conn;
  TDbCommand cmd;
  TDbDataSet ds;

  TServerSession();
  // Opens the target as OpenTarget does. On failure it reports the cause and gives the exit
  // code: kExitConnect when the server or the file cannot be reached or refuses the login,
  // kExitUsage when the login's password cannot be read.
  std::optional<int> Open(TRun& run, const TDatabaseTarget& target,
                          const std::string& defaultDatabase);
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
// Removes the files a job made and left behind; keep is spared. Returns those that could not be
// removed, each with the reason.
std::vector<std::string> RemoveJobFiles(const std::vector<std::string>& files,
                                        const std::string& keep = {});
// What the user is told about files RemoveJobFiles could not remove; empty when none.
std::string TemporariesLeftText(const std::vector<std::string>& left);
// What a job told of the cause of its failure, to follow the code's own text; empty for none.
std::string DetailText(const std::string& detail);
// The words a failed write gets when the disk of one of the folders is full.
std::string FullDiskHint(const std::vector<std::string>& folders);
