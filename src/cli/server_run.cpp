#include "server_run.h"

#include <sys/stat.h>

#include <cstdio>

#include "file_stream.h"
#include "free_space.h"

namespace {

// Below this a failed write is put down to a full disk.
constexpr uint64_t kFullDiskBytes = 256 * 1024;

}  // namespace

double SecondsSince(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

std::string SecondsText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  return buf;
}

std::string RateText(uint64_t bytes, double seconds) {
  return SizeText(static_cast<uint64_t>(bytes / (seconds > 0.001 ? seconds : 0.001))) + "/s";
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameDisk(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// Removes the files a job named and left behind; keep is spared.
void RemoveJobFiles(const std::vector<std::string>& files, const std::string& keep) {
  for (const auto& f : files)
    if (f != keep) DeleteFileIfExists(f);
}

// The words a failed write gets when the disk of one of the folders is full.
std::string FullDiskHint(const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    const auto free = FreeBytes(folder);
    if (free && *free < kFullDiskBytes)
      return " (the disk holding " + folder + " is full: " + SizeText(*free) + " free)";
  }
  return {};
}
