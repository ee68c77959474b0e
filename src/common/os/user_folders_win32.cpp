/*
 * The Windows folders of user_folders.h, read from the wide environment and turned into UTF-8 so
 * that non-ASCII names survive. A value that is not absolute counts as unset: its folder is left
 * out, or the result is empty.
 */
#include <windows.h>

#include <cwchar>
#include <filesystem>

#include "common/os/user_folders.h"
#include "common/os/wide_text.h"

namespace os {

namespace {

std::string Env(const wchar_t* name) {
  const wchar_t* value = ::_wgetenv(name);
  return value ? Narrow(value, std::wcslen(value)) : "";
}

// A drive's root or a share: "relative" or drive-relative values name no place of their own.
bool IsAbsolute(const std::string& path) {
  // Widened so that std::filesystem reads drive letters and shares the Windows way: "C:\x" and
  // "\\srv\s" pass, "\x" and "C:x" do not.
  return !path.empty() && std::filesystem::path(Wide(path)).is_absolute();
}

std::string WithDelimiter(std::string path) {
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

}  // namespace

std::vector<std::string> SystemProgramFolders() {
  std::vector<std::string> folders;
  // Each variable that is unset or relative is skipped; two that name the same folder both stay.
  for (const wchar_t* name : {L"ProgramFiles", L"ProgramW6432", L"ProgramFiles(x86)"}) {
    const std::string folder = Env(name);
    if (IsAbsolute(folder)) folders.push_back(folder);
  }
  return folders;
}

std::string ConfigHomeFromEnvironment() { return Env(L"APPDATA"); }

std::string ProgramSettingsFolder(const std::string& configHome, const std::string& home) {
  if (IsAbsolute(configHome)) return WithDelimiter(configHome) + "KRT\\";
  if (IsAbsolute(home)) return WithDelimiter(home) + "AppData\\Roaming\\KRT\\";
  return {};
}

std::string ProgramStateFolder() {
  const std::string local = Env(L"LOCALAPPDATA");
  return IsAbsolute(local) ? WithDelimiter(local) + "KRT" : std::string();
}

std::string SystemConfigFolder() {
  const std::string data = Env(L"ProgramData");
  return IsAbsolute(data) ? WithDelimiter(data) + "KRT\\" : std::string();
}

}  // namespace os
