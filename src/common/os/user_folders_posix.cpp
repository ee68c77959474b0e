/*
 * Builds the POSIX folders of user_folders.h from the XDG variables and HOME, falling back to HOME
 * when an XDG variable is unset or relative.
 */
#include "common/os/user_folders.h"

#include <cstdlib>

namespace os {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The XDG base directories ignore a relative value.
bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string WithDelimiter(std::string path) {
  // Callers pass only non-empty paths: "/x" becomes "/x/", and "/x/" stays as it is.
  if (path.back() != '/') path += '/';
  return path;
}

}  // namespace

std::vector<std::string> SystemProgramFolders() {
  return {"/usr/bin", "/usr/local/bin", "/bin", "/usr/sbin", "/usr/local/sbin"};
}

std::string ConfigHomeFromEnvironment() { return Env("XDG_CONFIG_HOME"); }

std::string ProgramSettingsFolder(const std::string& configHome, const std::string& home) {
  // Example: configHome "/home/a/.cfg" gives "/home/a/.cfg/krt/"; configHome "cfg" with home
  // "/home/a" gives "/home/a/.config/krt/".
  if (IsAbsolute(configHome)) return WithDelimiter(configHome) + "krt/";
  if (IsAbsolute(home)) return WithDelimiter(home) + ".config/krt/";
  return {};
}

std::string ProgramStateFolder() {
  const std::string xdg = Env("XDG_STATE_HOME");
  if (IsAbsolute(xdg)) return WithDelimiter(xdg) + "krt";
  const std::string home = Env("HOME");
  if (IsAbsolute(home)) return WithDelimiter(home) + ".local/state/krt";
  return {};
}

std::string SystemConfigFolder() { return WithDelimiter(KRT_CONFIG_DIR); }

}  // namespace os
