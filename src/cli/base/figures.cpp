/*
 * Measures elapsed time on the steady clock and formats seconds and byte rates as the commands
 * print them.
 */
#include "cli/base/figures.h"

#include <cstdio>

#include "cli/base/free_space.h"

#include "common/platform.h"

double SecondsSince(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

std::string SecondsText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  return buf;
}

std::string RateText(uint64_t bytes, double seconds) {
  // Divides by at least a thousandth of a second, so a zero duration cannot divide by zero.
  return SizeText(static_cast<uint64_t>(bytes / (seconds > 0.001 ? seconds : 0.001))) + "/s";
}
