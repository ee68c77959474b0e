// The computer's zone as a POSIX system sets it for a process: through TZ.
#include <gtest/gtest.h>

#include <string>

#include "process_run.h"

namespace {

// The zone name of a process whose TZ is zone.
std::string ComputerZoneName(const std::string& zone) {
  TProcessOptions options;
  options.env = {"TZ=" + zone};
  std::string out = RunProcess({KRT_ZONE_PROBE_BIN}, options).out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

// A computer set to UTC, or to one of the fixed-offset zones, is found among the Windows zones.
TEST(LocalInfo, ComputerZoneNameUnderTz) {
  const std::pair<const char*, const char*> cases[] = {
      {"UTC", "(UTC) UTC"},
      {"Etc/UTC", "(UTC) UTC"},
      {"Etc/GMT", "(UTC) UTC"},
      {"Etc/GMT+12", "(UTC-12:00) Dateline Standard Time"},
      {"Etc/GMT+11", "(UTC-11:00) UTC-11"},
      {"Etc/GMT-12", "(UTC+12:00) UTC+12"},
      {"Europe/Warsaw", "(UTC+01:00) Central European Standard Time"},
  };
  for (const auto& [zone, name] : cases) EXPECT_EQ(ComputerZoneName(zone), name) << zone;
}
