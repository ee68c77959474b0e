#include "common/platform.h"

#include <cstring>
#include <filesystem>

#include "common/ascii_text.h"
#include "common/os/process.h"

std::string ProgramDir() { return FolderOf(os::ProgramPath()); }

std::string NetBiosName(const std::string& hostName) {
  std::string name = AsciiUpper(hostName.substr(0, hostName.find('.')));
  if (name.size() <= kNetBiosNameLength) return name;
  size_t cut = kNetBiosNameLength;
  // Never leave half a UTF-8 character behind.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

std::string ComputerName() { return NetBiosName(os::HostName()); }

void SecureWipe(void* data, size_t size) {
  if (!data || !size) return;
  std::memset(data, 0, size);
  // The compiler must assume the memory is read afterwards, so the stores above stay.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

void SecureWipe(std::string& s) {
  // Wipe the whole buffer, not just the used part: short strings live inside the object.
  SecureWipe(s.data(), s.capacity());
  s.clear();
}

namespace {
// The system's own delimiter besides '/', which every system takes.
constexpr char kSystemDelimiter = std::filesystem::path::preferred_separator;
}  // namespace

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (path.empty() || path.back() == '/' || path.back() == kSystemDelimiter) return path;
  // Windows takes a path of the verbatim form as written: '/' is no delimiter there.
  if (path.rfind("\\\\?\\", 0) == 0) return path + kSystemDelimiter;
  return path + '/';
}

size_t FindLastPathDelimiter(const std::string& path) {
  const char delimiters[] = {'/', kSystemDelimiter, '\0'};
  return path.find_last_of(delimiters);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = FindLastPathDelimiter(path);
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = FindLastPathDelimiter(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsAbsolutePath(const std::string& path) {
  // GCC's library takes a share (\\server\share) for a relative path.
  const auto delimiter = [](char c) { return c == '/' || c == kSystemDelimiter; };
  const bool share = path.size() > 2 && delimiter(path[0]) && delimiter(path[1]);
  return !path.empty() && (share || std::filesystem::path(path).is_absolute());
}
