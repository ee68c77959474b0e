#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "common/os/processors.h"

namespace {

// The count seen by a thread restricted to cpus, as `taskset` restricts a whole process.
unsigned CountSeenWithin(const cpu_set_t& cpus) {
  unsigned count = 0;
  std::thread probe([&] {
    if (::sched_setaffinity(0, sizeof cpus, &cpus) == 0) count = os::UsableProcessorCount();
  });
  probe.join();
  return count;
}

TEST(Processors, CountFollowsTheAffinityNotTheComputer) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(os::UsableProcessorCount(), static_cast<unsigned>(CPU_COUNT(&all)));

  // The first one or two processors this test may use.
  cpu_set_t some;
  CPU_ZERO(&some);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &some);
    if (++taken == 1)
      EXPECT_EQ(CountSeenWithin(some), 1u) << "only processor " << cpu;
    else
      EXPECT_EQ(CountSeenWithin(some), 2u);
  }
}

}  // namespace
