#include "leftover_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "ascii_text.h"
#include "platform.h"
#include "trace.h"

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// bck + yyyy-mm-dd_hh_nn_ss + .bak, as the backup names its dump.
bool IsBackupDumpName(const std::string& name) {
  static const std::string shape = "bck####-##-##_##_##_##.bak";
  if (name.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (shape[i] == '#' ? !digit : name[i] != shape[i]) return false;
  }
  return true;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct TDirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

bool IsJobLeftoverName(const std::string& fileName) {
  if (IsBackupDumpName(fileName)) return true;
  // The archive's extension in any letter case, as the archive list reads it.
  const std::string upper = AsciiUpper(fileName);
  for (const char* tail : {".KBK.PART", ".KBK.TMP", ".KBK.TMP.ENC"})
    if (EndsWith(upper, tail)) return true;
  // The archive while it is written: its name, ".part-" and the random tail of the replacing
  // file's temporary.
  const size_t mark = upper.rfind(".KBK.PART-");
  if (mark == std::string::npos || mark == 0) return false;
  const std::string tail = fileName.substr(mark + 10);
  return !tail.empty() && std::all_of(tail.begin(), tail.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
}

std::vector<std::string> RemoveJobLeftovers(const std::string& folder, const timespec& before) {
  std::vector<std::string> removed;
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  std::unique_ptr<DIR, TDirCloser> listing(::opendir(dir.c_str()));
  if (!listing) return removed;
  const int dirFd = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (!IsJobLeftoverName(name)) continue;
    struct stat st {};
    // A link is never ours: the jobs make regular files only.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (!Before(st.st_mtim, before)) continue;
    if (::unlinkat(dirFd, name.c_str(), 0) == 0)
      removed.push_back(dir + name);
    else
      Trace("cleanup", "cannot remove " + dir + name);
  }
  return removed;
}
