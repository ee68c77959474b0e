#include "platform.h"

#include <cstring>

#include "ascii_text.h"
#include "os/process.h"

std::string ProgramDir() {
  const std::string exe = os::ProgramPath();
  // Windows names it with backslashes.
  const size_t cut = exe.find_last_of("/\\");
  if (cut == std::string::npos) return "./";
  return exe.substr(0, cut + 1);
}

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

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}
