#include "cli/base/paths.h"

#include "common/os/file_operations.h"
#include "common/platform.h"

bool IsDirectory(const std::string& path) { return file_system::LookThrough(path).folder; }

std::optional<uint64_t> FileSize(const std::string& path) {
  const file_system::TPathFacts facts = file_system::LookThrough(path);
  if (!facts.regular) return std::nullopt;
  return facts.size;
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

bool SameDisk(const std::string& a, const std::string& b) {
  const file_system::TPathFacts fa = file_system::LookThrough(a), fb = file_system::LookThrough(b);
  return fa.exists && fb.exists && fa.key.volume == fb.key.volume;
}
