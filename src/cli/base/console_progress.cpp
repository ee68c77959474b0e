#include "cli/base/console_progress.h"

#include <cmath>
#include <cstdio>

#include "cli/base/free_space.h"
#include "common/os/process.h"
#include "common/os/stop_requests.h"

namespace {

std::string Clock(double seconds) {
  const long s = seconds < 0 ? 0 : std::lround(seconds);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

void WriteErr(const std::string& text) { os::WriteToErrorOutput(text.data(), text.size()); }

}  // namespace

std::string ProgressLineText(const std::string& stage, uint64_t done, uint64_t total,
                             double seconds) {
  if (total == 0) return stage + "  " + Clock(seconds);
  const double fraction = done >= total ? 1.0 : static_cast<double>(done) / total;
  char pct[16];
  std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(fraction * 100));
  std::string line = stage + "  " + pct;
  if (seconds > 0.2 && done > 0) {
    const double rate = done / seconds;
    line += "  " + SizeText(static_cast<uint64_t>(rate)) + "/s";
    line += "  " + Clock((total - std::min(done, total)) / rate) + " left";
  }
  return line;
}

TConsoleProgress::TConsoleProgress(bool visible) : visible_(visible) {
  if (visible_) ticker_ = std::thread([this] { Tick(); });
}

TConsoleProgress::~TConsoleProgress() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  ended_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  Finish();
}

void TConsoleProgress::Tick() {
  std::unique_lock lock(mutex_);
  while (!ended_.wait_for(lock, std::chrono::seconds(1), [this] { return ending_; }))
    if (lineShown_) DrawLocked(true);
}

bool TConsoleProgress::ShouldShow(bool quiet) { return !quiet && os::ErrorOutputIsTerminal(); }

void TConsoleProgress::StageStarted(TJobStage stage, uint64_t totalBytes) {
  std::lock_guard lock(mutex_);
  stageId_ = stage;
  stage_ = StageName(stage);
  total_ = totalBytes;
  done_ = 0;
  stageStart_ = std::chrono::steady_clock::now();
  DrawLocked(true);
}

void TConsoleProgress::BytesDone(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  done_ += bytes;
  DrawLocked(false);
}

void TConsoleProgress::FilesNamed(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  files_.insert(files_.end(), paths.begin(), paths.end());
}

bool TConsoleProgress::StopRequested() const { return stop_requests::Requested(); }

std::vector<std::string> TConsoleProgress::Files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

std::optional<TJobStage> TConsoleProgress::Stage() const {
  std::lock_guard lock(mutex_);
  return stageId_;
}

void TConsoleProgress::ForgetFiles() {
  std::lock_guard lock(mutex_);
  files_.clear();
}

void TConsoleProgress::Finish() {
  std::lock_guard lock(mutex_);
  if (!lineShown_) return;
  WriteErr("\r\x1b[K");
  lineShown_ = false;
}

void TConsoleProgress::DrawLocked(bool force) {
  if (!visible_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(200)) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - stageStart_).count();
  WriteErr("\r\x1b[K" + ProgressLineText(stage_, done_, total_, seconds));
  lineShown_ = true;
}
