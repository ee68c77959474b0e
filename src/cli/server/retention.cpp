#include "cli/server/retention.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "archive/archive_format.h"
#include "archive/archive_inspection.h"
#include "common/ascii_text.h"
#include "common/os/file_operations.h"

namespace fs = std::filesystem;

std::vector<TArchiveEntry> ArchivesBeyondPolicy(std::vector<TArchiveEntry> archives,
                                                const std::string& newArchivePath,
                                                const TRetentionPolicy& policy, TDateTime now) {
  if (!policy.keepCount && !policy.keepDays) return {};
  // The new archive first whatever its date says, then newest first; the name breaks ties so
  // that the choice does not depend on the order the folder lists its files in.
  std::sort(archives.begin(), archives.end(), [&](const TArchiveEntry& a, const TArchiveEntry& b) {
    const bool aNew = a.path == newArchivePath, bNew = b.path == newArchivePath;
    if (aNew != bNew) return aNew;
    if (a.date != b.date) return a.date > b.date;
    return a.path > b.path;
  });
  std::vector<TArchiveEntry> remove;
  for (size_t i = 0; i < archives.size(); ++i) {
    const TArchiveEntry& a = archives[i];
    if (a.path == newArchivePath) continue;
    const bool keptByCount = policy.keepCount && i < static_cast<size_t>(*policy.keepCount);
    const bool keptByAge = policy.keepDays && a.date >= now - *policy.keepDays;
    if (!keptByCount && !keptByAge) remove.push_back(a);
  }
  return remove;
}

bool IsBackupArchiveName(const std::string& fileName) {
  // Exactly as the backup writes it (ArchiveFileName).
  return IsTimestampedName(fileName, "bck", ".kbk");
}

TRetentionChoice ChooseRetention(const std::vector<TArchiveEntry>& archives,
                                 const std::string& newArchivePath, const TRetentionPolicy& policy,
                                 TDateTime now) {
  TRetentionChoice choice;
  std::vector<TArchiveEntry> managed;
  for (const auto& a : archives) {
    // The archive just made is always the run's own, whatever its name and date.
    const bool made = a.path == newArchivePath;
    if (!made && !IsBackupArchiveName(fs::path(a.path).filename().string())) continue;
    if (!made && a.date > now) {
      choice.futureDated.push_back(a);
    } else {
      managed.push_back(a);
    }
  }
  choice.remove = ArchivesBeyondPolicy(std::move(managed), newArchivePath, policy, now);
  return choice;
}
