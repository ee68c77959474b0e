#pragma once
// Threads that work on the pieces of a stream side by side while the caller keeps their order:
// each thread has a tool of its own (a deflater, an inflater) and calls tool.Work(piece) on the
// pieces queued to it. Stopped and joined on destruction, so pieces must outlive the workers.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

template <class TPiece, class TTool>
class TPieceWorkers {
 public:
  explicit TPieceWorkers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~TPieceWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
  }
  TPieceWorkers(const TPieceWorkers&) = delete;
  TPieceWorkers& operator=(const TPieceWorkers&) = delete;

  void Queue(TPiece* piece) {
    {
      std::lock_guard lock(mutex_);
      done_.erase(piece);
      queue_.push_back(piece);
    }
    work_.notify_one();
  }
  void WaitFor(TPiece* piece) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this, piece] { return done_.count(piece) > 0; });
  }

 private:
  void Run() {
    TTool tool;
    for (;;) {
      TPiece* piece = nullptr;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        piece = queue_.front();
        queue_.pop_front();
      }
      tool.Work(*piece);
      {
        std::lock_guard lock(mutex_);
        done_.insert(piece);
      }
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<TPiece*> queue_;
  std::set<TPiece*> done_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
