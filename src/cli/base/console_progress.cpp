/*
 * Draws the progress of long jobs on stderr and, when given an event stream, writes the same
 * progress as JSON lines. Job code reports through the IJobProgress calls, each of which updates
 * shared state under one mutex. Each update redraws the line at most every 200 ms unless forced,
 * and emits an event when the percent changes. A ticker thread, started only when the line is
 * visible, redraws once a second so the clock advances while no bytes arrive. The destructor stops
 * and joins that thread before clearing the line.
 */
#include "cli/base/console_progress.h"

#include <cmath>
#include <cstdio>

#include "cli/base/free_space.h"
#include "cli/base/json_text.h"
#include "common/os/process.h"
#include "common/os/stop_requests.h"

namespace {

std::string Clock(double seconds) {
  // Negative times show as zero; 75 s gives "1:15" and 3725 s gives "1:02:05".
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
  // The percent is truncated, so 999 of 1000 bytes shows 99%, and done past total shows 100%.
  const double fraction = done >= total ? 1.0 : static_cast<double>(done) / total;
  char pct[16];
  std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(fraction * 100));
  std::string line = stage + "  " + pct;
  // Rate and time left wait for 0.2 s and some bytes, which also keeps the rate above zero. For
  // example, 50 MiB done of 150 after 2 s gives 25 MiB per second and "0:04 left".
  if (seconds > 0.2 && done > 0) {
    const double rate = done / seconds;
    line += "  " + SizeText(static_cast<uint64_t>(rate)) + "/s";
    line += "  " + Clock((total - std::min(done, total)) / rate) + " left";
  }
  return line;
}

std::optional<double> SecondsLeft(double percent, double seconds) {
  if (percent <= 0 || seconds <= 0.2) return std::nullopt;
  if (percent >= 100) return 0.0;
  // 25 percent done after 10 s leaves 30 s.
  return seconds * (100 - percent) / percent;
}

std::string ServerStepLineText(const std::string& stage, int percent, double seconds) {
  char pct[16];
  std::snprintf(pct, sizeof pct, "%3d%%", percent);
  std::string line = stage + "  " + pct;
  if (const auto left = SecondsLeft(percent, seconds)) line += "  " + Clock(*left) + " left";
  return line;
}

std::string ProgressEventText(const std::string& stage, std::optional<int> percent, uint64_t done,
                              uint64_t total, double seconds) {
  TJsonObject event;
  event.Add("event", "progress").Add("stage", stage);
  if (percent)
    event.Add("percent", *percent);
  else
    event.AddNull("percent");
  event.Add("bytes_done", done).Add("bytes_total", total).Add("seconds", seconds);
  if (const auto left = percent ? SecondsLeft(*percent, seconds) : std::nullopt)
    event.Add("seconds_left", *left);
  else
    event.AddNull("seconds_left");
  return event.Text();
}

TConsoleProgress::TConsoleProgress(bool visible, std::ostream* events)
    : visible_(visible), events_(events) {
  if (visible_) ticker_ = std::thread([this] { Tick(); });
}

TConsoleProgress::~TConsoleProgress() {
  {
    // ending_ is set under the lock so the ticker's wait sees it. The join comes before Finish so
    // no tick can redraw a line that was just cleared.
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  ended_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  Finish();
}

void TConsoleProgress::Tick() {
  std::unique_lock lock(mutex_);
  // wait_for returns true once ending_ is set, which ends the loop. Otherwise each one-second
  // timeout redraws, but only after a first draw has shown the line.
  while (!ended_.wait_for(lock, std::chrono::seconds(1), [this] { return ending_; }))
    if (lineShown_) DrawLocked(true);
}

bool TConsoleProgress::ShouldShow(bool quiet) { return !quiet && os::ErrorOutputIsTerminal(); }

void TConsoleProgress::StageStarted(TJobStage stage, uint64_t totalBytes) {
  std::lock_guard lock(mutex_);
  // A new stage restarts the count and the clock and forces both a draw and an event, so it shows
  // at once even with the same percent as before.
  stageId_ = stage;
  stage_ = StageName(stage);
  total_ = totalBytes;
  done_ = 0;
  serverPercent_.reset();
  stageStart_ = std::chrono::steady_clock::now();
  DrawLocked(true);
  EmitLocked(true);
}

void TConsoleProgress::BytesDone(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  done_ += bytes;
  DrawLocked(false);
  EmitLocked(false);
}

void TConsoleProgress::ServerPercent(int percent) {
  std::lock_guard lock(mutex_);
  serverPercent_ = percent;
  DrawLocked(true);
  EmitLocked(false);
}

void TConsoleProgress::EmitLocked(bool force) {
  if (!events_ || stage_.empty()) return;
  std::optional<int> percent = serverPercent_;
  // The server's percent wins over the byte count; otherwise 30 of 120 bytes gives 25.
  if (!percent && total_ > 0)
    percent = done_ >= total_ ? 100 : static_cast<int>(done_ * 100 / total_);
  if (!force && percent == emittedPercent_) return;
  emittedPercent_ = percent;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - stageStart_).count();
  *events_ << ProgressEventText(stage_, percent, done_, total_, seconds) << '\n';
  events_->flush();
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
  // The server's step line is used only for a stage of unknown size; with a byte total, the byte
  // line is shown even after a server percent arrives.
  WriteErr("\r\x1b[K" + (serverPercent_ && total_ == 0
                             ? ServerStepLineText(stage_, *serverPercent_, seconds)
                             : ProgressLineText(stage_, done_, total_, seconds)));
  lineShown_ = true;
}
