#include "jobs/leftover_files.h"

#include <algorithm>
#include <cctype>

#include "common/ascii_text.h"
#include "common/os/file_operations.h"
#include "common/platform.h"
#include "common/trace.h"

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

std::vector<std::string> RemoveJobLeftovers(const std::string& folder, int64_t before) {
  std::vector<std::string> removed;
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  const auto names = file_system::ListFolder(dir);
  if (!names) return removed;
  for (const std::string& name : *names) {
    if (!IsJobLeftoverName(name)) continue;
    // A link is never ours: the jobs make regular files only.
    const file_system::TPathFacts facts = file_system::LookAt(dir + name);
    if (!facts.regular || facts.modified >= before) continue;
    if (file_system::RemoveName(dir + name))
      removed.push_back(dir + name);
    else
      Trace("cleanup", "cannot remove " + dir + name);
  }
  return removed;
}
