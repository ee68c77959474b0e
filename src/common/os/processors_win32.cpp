#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "common/os/processors.h"

namespace os {

unsigned UsableProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  // The mask covers the processor group the process runs in, as start /affinity narrows it.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace os
