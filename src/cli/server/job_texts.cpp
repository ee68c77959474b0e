#include "cli/server/job_texts.h"

#include "cli/base/free_space.h"
#include "common/os/file_operations.h"
#include "common/platform.h"

namespace {

// Below this a failed write is put down to a full disk.
constexpr uint64_t kFullDiskBytes = 256 * 1024;

}  // namespace

std::string TemporariesLeftText(const std::vector<TFileLeft>& left) {
  if (left.empty()) return {};
  std::string text = left.size() == 1 ? "a temporary file could not be deleted:"
                                      : "temporary files could not be deleted:";
  for (const auto& f : left) text += " " + f.path + " (" + f.reason + ")";
  // A dump is the database in the clear, and every later run would leave another.
  return text +
         "; delete it by hand and give the user running krt-archive write access to its "
         "folder";
}

// The words a failed write gets when the disk of one of the folders is full.
std::string DetailText(const std::string& detail) {
  return detail.empty() ? std::string() : "; " + detail;
}

std::string FullDiskHint(const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    const auto free = file_system::FreeSpace(folder);
    if (free && *free < kFullDiskBytes)
      return " (the disk holding " + folder + " is full: " + SizeText(*free) + " free)";
  }
  return {};
}
