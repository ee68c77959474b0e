#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "common/os/process.h"
#include "common/os/wide_text.h"

namespace os {

uint64_t ProcessId() { return ::GetCurrentProcessId(); }

std::string ProgramPath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD size = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return {};
    if (size < path.size()) return Narrow(path.data(), size);
    // The name was cut: try again with room for it.
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return {};
  return Narrow(name, size);
}

std::string HomeFolderOfUser() {
  const wchar_t* profile = ::_wgetenv(L"USERPROFILE");
  return profile ? Narrow(profile, wcslen(profile)) : "";
}

void RemoveEnvironmentVariable(const char* name) {
  const std::wstring wide = Wide(name);
  ::SetEnvironmentVariableW(wide.c_str(), nullptr);
  // The C library keeps a copy of its own for getenv.
  ::_wputenv_s(wide.c_str(), L"");
}

void PutEnvironmentVariable(const char* name, const std::string& value) {
  const std::wstring wide = Wide(name);
  const std::wstring text = Wide(value);
  ::SetEnvironmentVariableW(wide.c_str(), text.c_str());
  ::_wputenv_s(wide.c_str(), text.c_str());
}

bool EnvironmentReachesDrivers() { return false; }

bool DisableCoreDumps() {
  // No crash dialog, and so no dump written from it; Windows Error Reporting's own dumps are
  // the machine's setting.
  ::SetErrorMode(::GetErrorMode() | SEM_NOGPFAULTERRORBOX);
  return true;
}

bool ErrorOutputIsTerminal() { return ::_isatty(_fileno(stderr)) != 0; }

void WriteToErrorOutput(const char* text, size_t size) {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  while (size > 0 && err != INVALID_HANDLE_VALUE && err != nullptr) {
    DWORD written = 0;
    const DWORD step = size > 1u << 20 ? 1u << 20 : static_cast<DWORD>(size);
    if (!::WriteFile(err, text, step, &written, nullptr) || written == 0) return;
    text += written;
    size -= written;
  }
}

}  // namespace os
