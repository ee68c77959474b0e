/*
 * Zeroes the core file limit and clears the dumpable flag; true only if both succeed.
 */
#include "core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

bool DisableCoreDumps() {
  const struct rlimit none {};
  const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
  const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return limited && undumpable;
}
