/*
 * Keeps one target for the whole process. It is chosen from KRT_TRACE on first use, and every
 * entry point holds the one mutex while using it. Trace builds and flattens each line before
 * writing it in one call. ResetTraceForTests closes any open file and clears the target, so the
 * next call reads the variable again.
 */
#include "common/trace.h"

#include <cstdlib>
#include <mutex>

#include "common/os/file_operations.h"
#include "common/os/process.h"

namespace {

struct TTraceTarget {
  bool read = false;
  bool on = false;
  bool toErrorOutput = false;
  file_system::TNativeFile file = file_system::kNoFile;
};

std::mutex gTraceMutex;
TTraceTarget gTarget;

// read is set first, so an unset, empty, "0" or unopenable value is not looked at again on later
// calls.
void Open(TTraceTarget& t) {
  t.read = true;
  const char* value = std::getenv("KRT_TRACE");
  if (!value || !*value || std::string(value) == "0") return;
  if (std::string(value) == "1") {
    t.on = t.toErrorOutput = true;
    return;
  }
  t.file = file_system::OpenForAppending(value, file_system::TLinks::Follow,
                                         file_system::TNewFileAccess::OwnerOnly);
  // A file that fails to open leaves the trace off; callers see no error.
  t.on = t.file != file_system::kNoFile;
}

}  // namespace

bool TraceEnabled() {
  std::lock_guard lock(gTraceMutex);
  if (!gTarget.read) Open(gTarget);
  return gTarget.on;
}

void Trace(const std::string& area, const std::string& text) {
  std::lock_guard lock(gTraceMutex);
  if (!gTarget.read) Open(gTarget);
  if (!gTarget.on) return;
  std::string line = "krt[" + std::to_string(os::ProcessId()) + "] " + area + ": " + text;
  // One line per call, whatever the text holds, so a reader can split the file.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  // One write per line: appending keeps lines of several processes whole.
  if (gTarget.toErrorOutput)
    os::WriteToErrorOutput(line.data(), line.size());
  else
    file_system::WriteAll(gTarget.file, line.data(), line.size());
}

void ResetTraceForTests() {
  std::lock_guard lock(gTraceMutex);
  if (gTarget.file != file_system::kNoFile) file_system::CloseFile(gTarget.file);
  gTarget = TTraceTarget{};
}
