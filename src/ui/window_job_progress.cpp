/*
 * Turns worker reports into calls queued to the wait window's thread, with one mutex guarding the
 * stage number, byte total, queued flag and named files that both threads touch. While one byte
 * update is queued, later bytes only add to the total, and the queued call reads the newest sum
 * when it runs. The stage number lets the window drop a count from an earlier stage.
 */
#include "ui/window_job_progress.h"

#include <QMetaObject>

#include "jobs/leftover_files.h"
#include "ui/wait_window.h"

// A function-local static that is null until a test assigns through the returned reference.
IJobProgress*& WindowJobProgress::TestObserver() {
  static IJobProgress* observer = nullptr;
  return observer;
}

void WindowJobProgress::Post(std::function<void(WaitWindow*)> call) {
  WaitWindow* window = window_;
  if (!window) return;
  // The window is the context: a call still queued when it is gone is dropped.
  QMetaObject::invokeMethod(
      window, [window, call = std::move(call)] { call(window); }, Qt::QueuedConnection);
}

void WindowJobProgress::StageStarted(TJobStage stage, uint64_t totalBytes) {
  uint64_t number;
  {
    std::lock_guard lock(mutex_);
    number = ++stage_;
    stageBytes_ = 0;
  }
  if (IJobProgress* observer = TestObserver()) observer->StageStarted(stage, totalBytes);
  Post([=](WaitWindow* w) { w->onStageStarted(number, stage, totalBytes); });
}

void WindowJobProgress::BytesDone(uint64_t bytes) {
  if (IJobProgress* observer = TestObserver()) observer->BytesDone(bytes);
  {
    std::lock_guard lock(mutex_);
    stageBytes_ += bytes;
    if (bytesQueued_) return;
    bytesQueued_ = true;
  }
  // Clearing bytesQueued_ under the same lock that reads the total means a BytesDone arriving
  // after this point queues a fresh call, so its bytes are not left unshown.
  Post([this](WaitWindow* w) {
    uint64_t number, done;
    {
      std::lock_guard lock(mutex_);
      bytesQueued_ = false;
      number = stage_;
      done = stageBytes_;
    }
    w->onBytesSoFar(number, done);
  });
}

void WindowJobProgress::FilesNamed(const std::vector<std::string>& paths) {
  if (IJobProgress* observer = TestObserver()) observer->FilesNamed(paths);
  std::lock_guard lock(mutex_);
  files_.insert(files_.end(), paths.begin(), paths.end());
}

void WindowJobProgress::ServerPercent(int percent) {
  Post([=](WaitWindow* w) { w->onServerPercent(percent); });
}

void WindowJobProgress::StopAllowed(bool allowed) {
  Post([=](WaitWindow* w) { w->onStopAllowed(allowed); });
}

std::vector<std::string> WindowJobProgress::RemoveFiles(const std::string& keep) {
  std::vector<std::string> named;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock leaves files_ empty, so a second call has nothing more to remove.
    named.swap(files_);
  }
  std::vector<std::string> left;
  for (const TFileLeft& f : RemoveJobFiles(named, keep)) left.push_back(f.path + ": " + f.reason);
  return left;
}
