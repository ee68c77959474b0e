// Prints the name that the zone lookup gives this computer's time zone. The time-zone library
// reads TZ once per process, so each zone the tests try needs a process of its own.

#include <cstdio>

#include "i18n/local_info.h"

int main() {
  const TLocalInfo info;
  std::printf("%s\n", info.GetTimeZoneName(info.TimeZone).c_str());
  return 0;
}
