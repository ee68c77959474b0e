#include "jobs/job_estimate.h"

#include <algorithm>
#include <cmath>

namespace {

// A server step that sends no percent, with no earlier step to tell the pace: its part of the
// bar reaches nine tenths after this long and then creeps on.
constexpr double kUnpacedServerSeconds = 60;

}  // namespace

std::vector<TJobStep> StepsOf(TJobPlan plan) {
  // The server's BACKUP and RESTORE read or write the whole database as the one pass over the
  // dump does; a RESTORE also lays out the database's files first, and takes longer.
  switch (plan) {
    case TJobPlan::SqlServerBackup:
      return {{TJobStage::ServerBackup, 0.5}, {TJobStage::Compress, 0.5}};
    case TJobPlan::AccessBackup:
      return {{TJobStage::Compress, 1}};
    case TJobPlan::SqlServerRestore:
      return {{TJobStage::Inflate, 0.35}, {TJobStage::ServerRestore, 0.65}};
    case TJobPlan::AccessRestore:
      return {{TJobStage::Inflate, 1}};
  }
  return {};
}

TJobEstimate::TJobEstimate(std::vector<TJobStep> steps) : steps_(std::move(steps)) {
  for (const TJobStep& s : steps_) totalShare_ += s.share;
}

void TJobEstimate::StageStarted(TJobStage stage, uint64_t totalBytes, double now) {
  if (!stage_) jobStart_ = now;
  stage_ = stage;
  total_ = totalBytes;
  done_ = 0;
  percent_.reset();
  stepStart_ = now;
  lastMove_ = now;
  const auto it = std::find_if(steps_.begin(), steps_.end(),
                               [stage](const TJobStep& s) { return s.stage == stage; });
  if (it == steps_.end()) {
    // Off the plan: the bar holds where it is.
    index_ = -1;
    return;
  }
  index_ = static_cast<int>(it - steps_.begin());
  shareDone_ = 0;
  for (int i = 0; i < index_; ++i) shareDone_ += steps_[i].share;
  timeDone_ = now - jobStart_;
}

void TJobEstimate::BytesSoFar(uint64_t done, double now) {
  if (done == done_) return;
  done_ = done;
  lastMove_ = now;
}

void TJobEstimate::ServerPercent(int percent, double now) {
  percent = std::clamp(percent, 0, 100);
  if (percent_ == percent) return;
  percent_ = percent;
  lastMove_ = now;
}

bool TJobEstimate::ByElapsedTime() const { return index_ >= 0 && total_ == 0 && !percent_; }

double TJobEstimate::StepSeconds(double now) const { return std::max(0.0, now - stepStart_); }

std::optional<double> TJobEstimate::SecondsPerShare() const {
  if (shareDone_ <= 0 || timeDone_ <= 0) return std::nullopt;
  return timeDone_ / shareDone_;
}

double TJobEstimate::ShareAfter() const {
  double after = 0;
  for (size_t i = static_cast<size_t>(index_) + 1; i < steps_.size(); ++i) after += steps_[i].share;
  return after;
}

double TJobEstimate::StepFraction(double now) const {
  if (index_ < 0) return 0;
  if (percent_) return *percent_ / 100.0;
  if (total_ > 0) return std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_));
  // Nothing tells the pace: the time spent against what the steps before took for their share.
  const auto perShare = SecondsPerShare();
  const double expected = perShare ? *perShare * steps_[index_].share : kUnpacedServerSeconds;
  const double t = StepSeconds(now);
  if (t < expected) return 0.9 * t / expected;
  return 0.9 + 0.09 * (1 - std::exp(-(t - expected) / expected));
}

double TJobEstimate::Fraction(double now) {
  if (totalShare_ <= 0) return 0;
  const double share = index_ >= 0 ? steps_[index_].share : 0;
  const double f = (shareDone_ + share * StepFraction(now)) / totalShare_;
  shown_ = std::clamp(f, shown_, 1.0);
  return shown_;
}

std::optional<double> TJobEstimate::SecondsLeft(double now) const {
  if (index_ < 0 || ByElapsedTime()) return std::nullopt;
  const double f = StepFraction(now);
  // The step's own pace, from the moment its progress was last reported: between two reports
  // the time left counts down instead of standing still.
  const double paced = lastMove_ - stepStart_;
  const auto perShare = SecondsPerShare();
  if (f <= 0 || paced <= 0) {
    // At a step's start only the steps done tell the pace.
    if (!perShare) return std::nullopt;
    return std::max(0.0, *perShare * (steps_[index_].share + ShareAfter()) - StepSeconds(now));
  }
  // The step's own pace is rough over its first buffers or percents: until a tenth of it is
  // done, the pace of the steps done weighs in.
  double stepSeconds = paced / f;
  if (perShare) {
    const double own = std::min(1.0, f * 10);
    stepSeconds = own * stepSeconds + (1 - own) * *perShare * steps_[index_].share;
  }
  const double left = std::max(0.0, stepSeconds - StepSeconds(now));
  // The steps to come at the pace of those done, or of this one when it is the first.
  const double after = ShareAfter() * (perShare ? *perShare : stepSeconds / steps_[index_].share);
  return left + after;
}
