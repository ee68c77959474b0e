#include "trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace {

struct TTraceTarget {
  bool read = false;
  int fd = -1;  // -1 when off
  bool ownsFd = false;
};

std::mutex gTraceMutex;
TTraceTarget gTarget;

void Open(TTraceTarget& t) {
  t.read = true;
  const char* value = std::getenv("KRT_TRACE");
  if (!value || !*value || std::string(value) == "0") return;
  if (std::string(value) == "1") {
    t.fd = STDERR_FILENO;
    return;
  }
  t.fd = ::open(value, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  t.ownsFd = t.fd >= 0;
}

}  // namespace

bool TraceEnabled() {
  std::lock_guard lock(gTraceMutex);
  if (!gTarget.read) Open(gTarget);
  return gTarget.fd >= 0;
}

void Trace(const std::string& area, const std::string& text) {
  std::lock_guard lock(gTraceMutex);
  if (!gTarget.read) Open(gTarget);
  if (gTarget.fd < 0) return;
  std::string line = "krt[" + std::to_string(::getpid()) + "] " + area + ": " + text;
  // One line per call, whatever the text holds, so a reader can split the file.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  // One write per line: O_APPEND keeps lines of several processes whole.
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(gTarget.fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void ResetTraceForTests() {
  std::lock_guard lock(gTraceMutex);
  if (gTarget.ownsFd) ::close(gTarget.fd);
  gTarget = TTraceTarget{};
}
