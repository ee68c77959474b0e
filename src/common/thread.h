#pragma once
// A worker thread in the shape the jobs use: a class with one Execute, created suspended,
// started once and waited for.

#include <atomic>
#include <thread>

class TThread {
 public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread() { WaitFor(); }

  void Start() {
    thread_ = std::thread([this] {
      Execute();
      finished_.store(true);
    });
  }
  // Blocks until Execute has returned.
  void WaitFor() {
    if (thread_.joinable()) thread_.join();
  }
  bool Finished() const { return finished_.load(); }

 protected:
  virtual void Execute() = 0;

 private:
  std::thread thread_;
  std::atomic<bool> finished_{false};
};
