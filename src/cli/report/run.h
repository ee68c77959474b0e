#pragma once
// The run of a command that reports (backup, restore, test-restore).

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "cli/base/cli_output.h"
#include "cli/base/console_progress.h"
#include "cli/base/exit_codes.h"
#include "cli/base/figures.h"
#include "cli/report/run_report.h"

// A server run that a stop request cut short throws this once it has recorded and said what the
// stop changed; what it made goes as it unwinds, and the caller then ends the process as the
// request asked. A run that finished before it saw the stop returns its outcome.
struct TStoppedOnRequest {};

// Where a run reports, besides its messages on stderr.
struct TRunOutputs {
  bool quiet = false;         // no progress line
  bool json = false;          // one JSON object on stdout instead of the summary line
  bool progressJson = false;  // progress events on stdout, one JSON object a line
  std::optional<std::string> metricsFile;
  std::optional<std::string> stateFolder;  // of the run record; see StateFolder()
};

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
