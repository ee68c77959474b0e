#pragma once
// What a job tells the wait window, carried from the worker thread to the UI thread, and the
// user's stop request carried back. The main window makes one per job and hands it to the job
// and, through the job's wait window, to the window that shows it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "archive/job_progress.h"
#include "jobs/job_estimate.h"

class WaitWindow;

class WindowJobProgress : public IJobProgress {
 public:
  explicit WindowJobProgress(TJobPlan plan) : plan_(plan) {}
  WindowJobProgress(const WindowJobProgress&) = delete;
  WindowJobProgress& operator=(const WindowJobProgress&) = delete;

  // Worker thread. Each call is queued to the window; bytes are gathered until the window has
  // taken the last count, so a fast stage does not flood the UI thread.
  void StageStarted(TJobStage stage, uint64_t totalBytes) override;
  void BytesDone(uint64_t bytes) override;
  void FilesNamed(const std::vector<std::string>& paths) override;
  bool StopRequested() const override { return stop_.load(); }
  void ServerPercent(int percent) override;
  void StopAllowed(bool allowed) override;

  // UI thread, before the job's worker starts: the window that shows the job. It outlives the
  // worker.
  void Attach(WaitWindow* window) { window_ = window; }
  TJobPlan Plan() const { return plan_; }
  // The user confirmed a stop.
  void RequestStop() { stop_.store(true); }
  // Once the job has ended: removes the files it named, keep excepted. Those that stay, each as
  // "path: reason".
  std::vector<std::string> RemoveFiles(const std::string& keep = {});

  // Tests: sees every stage, count and file on the worker thread, before the window does.
  static IJobProgress*& TestObserver();

 private:
  void Post(std::function<void(WaitWindow*)> call);

  const TJobPlan plan_;
  WaitWindow* window_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> files_;
  uint64_t stage_ = 0;       // how many stages began, which tells the window's counts apart
  uint64_t stageBytes_ = 0;  // bytes of the current stage so far
  bool bytesQueued_ = false;
};
