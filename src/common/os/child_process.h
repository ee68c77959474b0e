#pragma once
// Runs another program (a transfer tool the administrator configured) and waits for it, its
// output handed over as it comes: child_process_posix.cpp and child_process_win32.cpp, one of
// which the build picks. No shell is involved: the arguments reach the program as they are.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace os {

struct TChildOutcome {
  bool started = false;  // false: the program could not be started (error says why)
  int exitCode = -1;     // the program's exit code; -1 when it was ended by a signal
  std::string error;     // why it could not be started, or what ended it
  std::string errors;    // what it wrote on its error output (the last 64 KiB)
};

// Called with each piece of the program's standard output; returning false ends the program
// (the outcome then says it was ended).
using TOutputSink = std::function<bool(const char* data, size_t size)>;

// Runs args[0] (found on the PATH when it names no folder) with args, its standard input empty,
// until it ends.
TChildOutcome RunChild(const std::vector<std::string>& args, const TOutputSink& output);

}  // namespace os
