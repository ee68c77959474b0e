/*
 * The POSIX side of process.h: failures come back as an empty text or false, and no state is kept
 * between calls.
 */
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/os/process.h"

namespace os {

uint64_t ProcessId() { return static_cast<uint64_t>(::getpid()); }

std::string ProgramPath() {
  std::error_code ec;
  // Linux's link to the running program; with ec, a missing link empties the result instead of
  // throwing.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::string HostName() {
  char name[257] = {};
  // One byte less than the zeroed buffer, so a name that is cut short still ends in a zero.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string HomeFolderOfUser() {
  // getpwuid's record is shared between threads; getpwuid_r fills one of our own.
  passwd record{};
  passwd* found = nullptr;
  // A record longer than 16384 bytes makes getpwuid_r fail, and the result is then empty.
  std::vector<char> strings(16384);
  if (::getpwuid_r(::getuid(), &record, strings.data(), strings.size(), &found) != 0 || !found)
    return {};
  return found->pw_dir ? found->pw_dir : "";
}

// Called while the program sets up, when no other thread reads the environment.
void RemoveEnvironmentVariable(const char* name) {
  ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
}

void PutEnvironmentVariable(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
}

bool EnvironmentReachesDrivers() { return true; }

bool DisableCoreDumps() {
  const struct rlimit none {};
  const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
  // Both steps run even when the first fails; true only when both took.
  const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return limited && undumpable;
}

bool ErrorOutputIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void WriteToErrorOutput(const char* text, size_t size) {
  while (size > 0) {
    // write may take only part of the text, so the loop goes on after it; an error or a
    // zero-length write ends it silently.
    const ssize_t n = ::write(STDERR_FILENO, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace os
