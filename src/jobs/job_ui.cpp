#include "jobs/job_ui.h"

#include <condition_variable>
#include <mutex>

namespace {

// The close flag is kept under the same lock the wait uses, so a Close that comes before
// ShowModal (a job that ended at once) is seen and ShowModal returns without blocking.
class TConsoleWaitWindow : public IWaitWindow {
 public:
  std::string LabelText() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return label_;
  }
  void SetLabelText(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    label_ = text;
  }
  void ShowModal() override {
    std::unique_lock<std::mutex> lock(mutex_);
    closedCv_.wait(lock, [this] { return closed_; });
  }
  void Close() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    closedCv_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable closedCv_;
  bool closed_ = false;
  std::string label_ = "Operating...";
};

}  // namespace

std::unique_ptr<IWaitWindow> MakeConsoleWaitWindow() {
  return std::make_unique<TConsoleWaitWindow>();
}
