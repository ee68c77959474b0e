#pragma once
// The progress line of long commands on a terminal (stderr): stage, percent of bytes, rate and
// time left, redrawn a few times a second and at least every second, so the time spent ticks on
// while the server works on a step of its own and reports nothing. Silent when stderr is not a
// terminal or with
// --quiet; it still collects the files a job names and passes stop requests on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/job_progress.h"

class TConsoleProgress : public IJobProgress {
 public:
  // visible false: nothing is drawn.
  explicit TConsoleProgress(bool visible);
  ~TConsoleProgress() override;
  TConsoleProgress(const TConsoleProgress&) = delete;
  TConsoleProgress& operator=(const TConsoleProgress&) = delete;

  void StageStarted(TJobStage stage, uint64_t totalBytes) override;
  void BytesDone(uint64_t bytes) override;
  void FilesNamed(const std::vector<std::string>& paths) override;
  bool StopRequested() const override;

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

  bool visible_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool ending_ = false;
  std::optional<TJobStage> stageId_;
  std::string stage_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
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
