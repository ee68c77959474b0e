#pragma once
// How much of the computer this process may use, as the operating system tells it:
// processors_posix.cpp and processors_win32.cpp, one of which the build picks.

namespace os {

// The processors this process may run on: its CPU affinity, which `taskset`, a container's CPU
// set or a service manager can narrow below the computer's count. At least 1.
unsigned UsableProcessorCount();

}  // namespace os
