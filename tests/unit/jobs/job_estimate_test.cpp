// The whole job's fraction and time left, on a simulated clock: runs at a steady pace are fed
// to the estimate as a job reports them (stages, bytes in buffers, a server's coarse percents).

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_estimate.h"

namespace {

// One step as the run really goes: its length, its bytes (0 for a server's step) and how often
// the server reports its percent (every `percentStep` percent; 0 for a server that sends none).
struct RunStep {
  TJobStage stage;
  double seconds;
  uint64_t bytes;
  int percentStep;
};

struct Sample {
  double t;
  double fraction;
  std::optional<double> left;
  bool byElapsedTime;
};

constexpr double kTick = 0.25;

// Feeds the run to the estimate and reads it every tick, as the window's timer does.
std::vector<Sample> Simulate(TJobPlan plan, const std::vector<RunStep>& run) {
  TJobEstimate estimate(StepsOf(plan));
  std::vector<Sample> samples;
  double start = 0;
  for (const RunStep& step : run) {
    estimate.StageStarted(step.stage, step.bytes, start);
    int lastPercent = 0;
    for (double t = start; t < start + step.seconds - 1e-9; t += kTick) {
      const double f = (t - start) / step.seconds;
      if (step.bytes > 0) {
        // Buffers of a thousandth of the stage.
        estimate.BytesSoFar(static_cast<uint64_t>(std::floor(f * 1000)) * (step.bytes / 1000), t);
      } else if (step.percentStep > 0) {
        const int percent = static_cast<int>(f * 100) / step.percentStep * step.percentStep;
        if (percent != lastPercent) estimate.ServerPercent(percent, t);
        lastPercent = percent;
      }
      samples.push_back(
          {t, estimate.Fraction(t), estimate.SecondsLeft(t), estimate.ByElapsedTime()});
    }
    start += step.seconds;
    if (step.bytes > 0) estimate.BytesSoFar(step.bytes, start);
    if (step.percentStep > 0) estimate.ServerPercent(100, start);
  }
  samples.push_back({start, estimate.Fraction(start), estimate.SecondsLeft(start), false});
  return samples;
}

double Length(const std::vector<RunStep>& run) {
  double total = 0;
  for (const RunStep& s : run) total += s.seconds;
  return total;
}

struct SteadyCase {
  std::string name;
  TJobPlan plan;
  std::vector<RunStep> run;
};

constexpr uint64_t kGiB = uint64_t{1} << 30;

const SteadyCase kSteadyRuns[] = {
    {"backup, percent every 10",
     TJobPlan::SqlServerBackup,
     {{TJobStage::ServerBackup, 300, 0, 10}, {TJobStage::Compress, 300, 4 * kGiB, 0}}},
    {"backup, percent every 1",
     TJobPlan::SqlServerBackup,
     {{TJobStage::ServerBackup, 80, 0, 1}, {TJobStage::Compress, 80, kGiB, 0}}},
    {"backup, server quicker than its share",
     TJobPlan::SqlServerBackup,
     {{TJobStage::ServerBackup, 40, 0, 10}, {TJobStage::Compress, 60, kGiB, 0}}},
    {"backup, server sends no percent",
     TJobPlan::SqlServerBackup,
     {{TJobStage::ServerBackup, 120, 0, 0}, {TJobStage::Compress, 120, 2 * kGiB, 0}}},
    {"restore, percent every 5",
     TJobPlan::SqlServerRestore,
     {{TJobStage::Inflate, 35, kGiB, 0}, {TJobStage::ServerRestore, 65, 0, 5}}},
    {"Access backup", TJobPlan::AccessBackup, {{TJobStage::Compress, 90, 700 << 20, 0}}},
    {"Access restore", TJobPlan::AccessRestore, {{TJobStage::Inflate, 45, 700 << 20, 0}}},
};

class SteadyRun : public testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyRun, BarRisesToTheEndAndTimeLeftHoldsOverTheSecondHalf) {
  const SteadyCase& c = GetParam();
  const std::vector<Sample> samples = Simulate(c.plan, c.run);
  const double length = Length(c.run);
  double last = 0;
  int distinct = 0;
  for (const Sample& s : samples) {
    ASSERT_GE(s.fraction, last) << "at " << s.t << " s";
    if (s.fraction > last) ++distinct;
    last = s.fraction;
    if (s.t < length) {
      ASSERT_LT(s.fraction, 1.0) << "full before the end, at " << s.t << " s";
    }
    if (s.t < length / 2) continue;
    const double trueLeft = length - s.t;
    ASSERT_TRUE(s.left.has_value()) << "no time left at " << s.t << " s";
    // Within a fifth; a tick's worth of slack where the true time left nears nothing.
    EXPECT_NEAR(*s.left, trueLeft, trueLeft / 5 + kTick) << "at " << s.t << " s";
  }
  EXPECT_DOUBLE_EQ(samples.back().fraction, 1.0);
  EXPECT_GT(distinct, 20);
}

INSTANTIATE_TEST_SUITE_P(Plans, SteadyRun, testing::ValuesIn(kSteadyRuns),
                         [](const testing::TestParamInfo<SteadyCase>& info) {
                           std::string name;
                           for (const char ch : info.param.name) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// A server that sends no percent: its step follows the time spent, says so and gives no time
// left; the bar keeps moving without claiming the step done.
TEST(ServerWithoutPercent, StepFollowsElapsedTimeAndGivesNoTimeLeft) {
  struct Case {
    TJobPlan plan;
    std::vector<RunStep> run;
    TJobStage serverStage;
  };
  const Case cases[] = {
      // First step: nothing tells the pace.
      {TJobPlan::SqlServerBackup,
       {{TJobStage::ServerBackup, 600, 0, 0}, {TJobStage::Compress, 60, kGiB, 0}},
       TJobStage::ServerBackup},
      // After the unpacking, whose pace stands for the server's.
      {TJobPlan::SqlServerRestore,
       {{TJobStage::Inflate, 35, kGiB, 0}, {TJobStage::ServerRestore, 300, 0, 0}},
       TJobStage::ServerRestore},
  };
  for (const Case& c : cases) {
    const std::vector<Sample> samples = Simulate(c.plan, c.run);
    const auto steps = StepsOf(c.plan);
    double shareBefore = 0, share = 0, total = 0;
    for (const TJobStep& s : steps) {
      if (s.stage == c.serverStage) share = s.share;
      if (share == 0) shareBefore += s.share;
      total += s.share;
    }
    const double serverStart = c.serverStage == c.run[0].stage ? 0 : c.run[0].seconds;
    const double serverEnd =
        serverStart + (c.serverStage == c.run[0].stage ? c.run[0].seconds : c.run[1].seconds);
    double previous = -1;
    for (const Sample& s : samples) {
      if (s.t < serverStart || s.t >= serverEnd) continue;
      EXPECT_TRUE(s.byElapsedTime) << "at " << s.t << " s";
      EXPECT_FALSE(s.left.has_value()) << "at " << s.t << " s";
      EXPECT_GT(s.fraction, previous) << "the bar stands still at " << s.t << " s";
      EXPECT_LT(s.fraction, (shareBefore + share) / total) << "step full at " << s.t << " s";
      previous = s.fraction;
    }
  }
}

// The restore's unpacking told the pace: the server's step reaches nine tenths of its part of
// the bar when it has taken as long for its share as the unpacking took for its own.
TEST(ServerWithoutPercent, TakesItsPaceFromTheStepsBefore) {
  TJobEstimate e(StepsOf(TJobPlan::SqlServerRestore));
  e.StageStarted(TJobStage::Inflate, 1000, 0);
  e.BytesSoFar(1000, 35);
  e.StageStarted(TJobStage::ServerRestore, 0, 35);
  EXPECT_NEAR(e.Fraction(35 + 65), 0.35 + 0.65 * 0.9, 1e-9);
  EXPECT_NEAR(e.StepSeconds(100), 65, 1e-9);
}

// A percent after a while without one never takes the bar back.
TEST(ServerPercent, LateFirstPercentNeverTakesTheBarBack) {
  TJobEstimate e(StepsOf(TJobPlan::SqlServerBackup));
  e.StageStarted(TJobStage::ServerBackup, 0, 0);
  const double before = e.Fraction(40);
  e.ServerPercent(5, 40);
  EXPECT_FALSE(e.ByElapsedTime());
  EXPECT_GE(e.Fraction(40), before);
  EXPECT_TRUE(e.SecondsLeft(41).has_value());
}

// A stage off the plan (a failing restore's copy of the payload) holds the bar and gives no
// time left.
TEST(OffPlanStage, HoldsTheBar) {
  TJobEstimate e(StepsOf(TJobPlan::SqlServerRestore));
  e.StageStarted(TJobStage::Inflate, 1000, 0);
  e.BytesSoFar(500, 10);
  const double at = e.Fraction(10);
  e.StageStarted(TJobStage::ReadArchive, 1000, 11);
  e.BytesSoFar(900, 20);
  EXPECT_DOUBLE_EQ(e.Fraction(20), at);
  EXPECT_FALSE(e.SecondsLeft(20).has_value());
  EXPECT_FALSE(e.ByElapsedTime());
}

}  // namespace
