#pragma once
// How far a whole job got and how long it still takes, from the stages, bytes and server
// percents it reports. The job is a row of steps, each weighted by its expected share of the
// job's time; the bar covers them all. Times are seconds on any clock the caller keeps (the
// window a steady clock, the tests a simulated one).

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/job_progress.h"

// The jobs whose steps are known in advance.
enum class TJobPlan { SqlServerBackup, AccessBackup, SqlServerRestore, AccessRestore };

struct TJobStep {
  TJobStage stage;
  double share;  // expected share of the job's time; the shares of a plan need not add up to 1
};

// The steps of a plan in the order the job runs them.
std::vector<TJobStep> StepsOf(TJobPlan plan);

class TJobEstimate {
 public:
  explicit TJobEstimate(std::vector<TJobStep> steps);

  // A stage begins; totalBytes 0 when its size is not known. Steps before it count as done. A
  // stage the plan does not hold (a failure's side path) moves nothing on.
  void StageStarted(TJobStage stage, uint64_t totalBytes, double now);
  // Bytes of the current stage done so far (not since the last call).
  void BytesSoFar(uint64_t done, double now);
  // The server's own percent of its step, 0 to 100.
  void ServerPercent(int percent, double now);

  // 0 to 1 over the whole job; never less than an earlier reading.
  double Fraction(double now);
  // Seconds left for the whole job; nullopt while nothing tells the rate (at a step's start, or
  // during a server step whose server sends no percent).
  std::optional<double> SecondsLeft(double now) const;
  // The current step is a server's that sent no percent yet: its part of the bar follows the
  // time spent, and the window says so rather than give a time left.
  bool ByElapsedTime() const;
  // Seconds spent on the current step.
  double StepSeconds(double now) const;
  // The stage last started; nullopt before the first.
  std::optional<TJobStage> Stage() const { return stage_; }

 private:
  // How far the current step got, 0 to 1.
  double StepFraction(double now) const;
  // Seconds one unit of share took in the steps done so far; nullopt before a step was done.
  std::optional<double> SecondsPerShare() const;
  double ShareAfter() const;  // the shares of the steps after the current one

  std::vector<TJobStep> steps_;
  double totalShare_ = 0;
  std::optional<TJobStage> stage_;
  int index_ = -1;  // the current step in steps_; -1 before the first or off the plan
  double jobStart_ = 0;
  double stepStart_ = 0;
  double shareDone_ = 0;  // the shares of the steps before the current one
  double timeDone_ = 0;   // the seconds those steps took
  uint64_t total_ = 0, done_ = 0;
  double lastMove_ = 0;  // when done_ or percent_ last changed
  std::optional<int> percent_;
  double shown_ = 0;  // the highest fraction read so far
};
