#pragma once
// A worker thread owned by the object whose work it runs. The owner joins it (WaitFor) in its
// own destructor, while everything the work touches is still alive; the join here is only a
// last guard.

#include <functional>
#include <thread>
#include <utility>

class TWorkerThread {
 public:
  explicit TWorkerThread(std::function<void()> work) : work_(std::move(work)) {}
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;
  ~TWorkerThread() { WaitFor(); }

  // Runs the work once on a new thread.
  void Start() { thread_ = std::thread(work_); }
  // Blocks until the work has returned.
  void WaitFor() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::function<void()> work_;
  std::thread thread_;
};
