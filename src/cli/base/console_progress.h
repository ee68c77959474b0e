#pragma once
// The progress line of long commands on a terminal (stderr): stage, percent of bytes, rate and
// time left, redrawn a few times a second and at least every second, so the time spent ticks on
// while the server works on a step of its own. During the server's step the percent is the
// server's own, and the time left follows from it. Silent when stderr is not a terminal or with
// --quiet; it still collects the files a job names and passes stop requests on. With an event
// stream (--progress-json) the same progress also goes there as one JSON object a line.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "archive/job_progress.h"

class TConsoleProgress : public IJobProgress {
 public:
  // visible false: nothing is drawn. events: where progress events go, one JSON object a line;
  // none when null.
  explicit TConsoleProgress(bool visible, std::ostream* events = nullptr);
  ~TConsoleProgress() override;
  TConsoleProgress(const TConsoleProgress&) = delete;
  TConsoleProgress& operator=(const TConsoleProgress&) = delete;

  void StageStarted(TJobStage stage, uint64_t totalBytes) override;
  void BytesDone(uint64_t bytes) override;
  void FilesNamed(const std::vector<std::string>& paths) override;
  bool StopRequested() const override;
  void ServerPercent(int percent) override;

  // Clears the line, so messages that follow start on a clean one.
  void Finish();
  void Done() override { Finish(); }
  std::vector<std::string> Files() const;
  void ForgetFiles();
  // The stage last started; nullopt before the first.
  std::optional<TJobStage> Stage() const;

  // Whether stderr is a terminal and quiet is false.
  static bool ShouldShow(bool quiet);

 private:
  void DrawLocked(bool force);
  void Tick();
  // The event of the current state, when its percent moved (or force).
  void EmitLocked(bool force);

  bool visible_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool ending_ = false;
  std::optional<TJobStage> stageId_;
  std::string stage_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  std::optional<int> serverPercent_;  // the server's own, during its step
  std::ostream* events_;
  std::optional<int> emittedPercent_;
  std::chrono::steady_clock::time_point stageStart_;
  std::chrono::steady_clock::time_point lastDraw_;
  bool lineShown_ = false;
  std::vector<std::string> files_;
  std::thread ticker_;  // last: started once everything it reads exists
};

// One progress line without the leading carriage return: "compressing  45%  120.3 MiB/s  0:12
// left"; for a stage of unknown size only its name and the time spent.
std::string ProgressLineText(const std::string& stage, uint64_t done, uint64_t total,
                             double seconds);
// The line of the server's step once it reported a percent: "server backup  45%  0:12 left".
std::string ServerStepLineText(const std::string& stage, int percent, double seconds);
// Seconds left of a step percent done after seconds, at the pace so far; nullopt before any.
std::optional<double> SecondsLeft(double percent, double seconds);
// One progress event for --progress-json: {"event":"progress","stage":...,"percent":...,
// "bytes_done":...,"bytes_total":...,"seconds":...,"seconds_left":...}.
std::string ProgressEventText(const std::string& stage, std::optional<int> percent, uint64_t done,
                              uint64_t total, double seconds);
