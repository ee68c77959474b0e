#include <sched.h>

#include <algorithm>
#include <thread>

#include "common/os/processors.h"

namespace os {

unsigned UsableProcessorCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // Fails only on a computer with more processors than the set can hold: then all are ours.
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace os
