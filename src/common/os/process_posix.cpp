#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "process.h"

namespace os {

uint64_t ProcessId() { return static_cast<uint64_t>(::getpid()); }

std::string ProgramPath() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::string HostName() {
  char name[257] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string HomeFolderOfUser() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

void RemoveEnvironmentVariable(const char* name) { ::unsetenv(name); }

bool DisableCoreDumps() {
  const struct rlimit none {};
  const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
  const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return limited && undumpable;
}

bool ErrorOutputIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void WriteToErrorOutput(const char* text, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace os
