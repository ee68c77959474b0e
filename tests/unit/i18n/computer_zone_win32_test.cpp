// The computer's own zone, as Windows reports it, is one of the registry's zones.
#include <gtest/gtest.h>

#include "i18n/local_info.h"

TEST(LocalInfo, ComputerZoneIsARegistryZone) {
  const TLocalInfo info;
  const std::string name = info.GetTimeZoneName(info.TimeZone);
  ASSERT_FALSE(name.empty()) << info.TimeZone.StandardName;
  bool sameRules = false;
  for (const TRegistryTimeZone& entry : TimeZoneRegistry()) {
    if (entry.Display != name) continue;
    sameRules = entry.Tzi.Bias == info.TimeZone.Bias &&
                entry.Tzi.StandardDate == info.TimeZone.StandardDate &&
                entry.Tzi.DaylightDate == info.TimeZone.DaylightDate;
  }
  EXPECT_TRUE(sameRules) << name;
  EXPECT_GT(TimeZoneRegistry().size(), 100u);
}
