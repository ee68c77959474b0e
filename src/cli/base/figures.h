#pragma once
// Times and rates as the commands print them.

#include <chrono>
#include <cstdint>
#include <string>

using TClock = std::chrono::steady_clock;
double SecondsSince(TClock::time_point start);
std::string SecondsText(double seconds);
std::string RateText(uint64_t bytes, double seconds);
