/*
 * Finds the archive files in a folder and decides which old ones a retention policy removes.
 * ArchivesInFolder keeps only regular files ending in .kbk (any case) whose header reads, carries
 * the magic, names a known kind and a supported version, and has a finite date. ArchivesOfDatabase
 * narrows that list to one database and kind. ChooseRetention keeps the archive just made and
 * files named as the backup names them, and sets aside future-dated ones. It hands the rest to
 * ArchivesBeyondPolicy, which ranks them and picks those outside both keep rules.
 */
#include "cli/retention.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "archive/archive_format.h"
#include "archive/archive_inspection.h"
#include "common/ascii_text.h"
#include "common/os/file_operations.h"

namespace fs = std::filesystem;

namespace {

bool HasArchiveExtension(const std::string& name) {
  // The size test rejects a bare ".kbk"; "a.KbK" passes because the suffix is upper-cased before
  // comparing.
  return name.size() > 4 && AsciiUpper(name.substr(name.size() - 4)) == ".KBK";
}

}  // namespace

std::vector<TFolderArchive> ArchivesInFolder(const std::string& folder) {
  std::vector<TFolderArchive> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A missing or unreadable folder gives an empty list, not an error.
  if (ec) return out;
  for (const auto& entry : it) {
    const std::string path = entry.path().string();
    if (!HasArchiveExtension(entry.path().filename().string())) continue;
    // Never follow a link: removing it would be fine, but its header is not this folder's.
    const file_system::TPathFacts facts = file_system::LookAt(path);
    if (!facts.regular) continue;
    TArchiveInfo fi;
    TArchiveHeader raw;
    // Files that fail any header test are skipped silently, so they are never listed and never
    // removed.
    if (InspectArchive(path, fi, raw) != 0 || !HasArchiveMagic(raw)) continue;
    if (raw.kind != kKindAccess && raw.kind != kKindSqlServer) continue;
    if (raw.version < 1 || raw.version > kNewestHeaderVersion) continue;
    if (!std::isfinite(fi.date)) continue;
    const TDbKind kind = raw.kind == kKindAccess ? TDbKind::Access : TDbKind::SqlServer;
    out.push_back({{path, fi.date, facts.size}, fi.databaseName, kind});
  }
  return out;
}

std::vector<TArchiveEntry> ArchivesOfDatabase(const std::string& folder,
                                              const std::string& database, TDbKind dbType) {
  std::vector<TArchiveEntry> out;
  for (auto& a : ArchivesInFolder(folder))
    if (a.database == database && a.dbType == dbType) out.push_back(std::move(a.entry));
  return out;
}

std::vector<TArchiveEntry> ArchivesBeyondPolicy(std::vector<TArchiveEntry> archives,
                                                const std::string& newArchivePath,
                                                const TRetentionPolicy& policy, TDateTime now) {
  // With neither rule set, nothing is removed.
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
    // The new archive sits at index 0, so it uses one count slot: with keepCount 3, the new
    // archive and the two newest others stay. If the new path is not in the list, the three newest
    // stay. A keepCount of 0 keeps nothing by count.
    const bool keptByCount = policy.keepCount && i < static_cast<size_t>(*policy.keepCount);
    // An archive dated exactly keepDays before now is still kept, because the comparison is >=.
    const bool keptByAge = policy.keepDays && a.date >= now - *policy.keepDays;
    // An archive survives if either rule keeps it, and goes only when both let it go.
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
    // Files not named as the backup names them are never removed and take no count slot.
    if (!made && !IsBackupArchiveName(fs::path(a.path).filename().string())) continue;
    // Future-dated archives are neither kept nor removed here; they are returned apart, and they
    // take no count slot either.
    if (!made && a.date > now) {
      choice.futureDated.push_back(a);
    } else {
      managed.push_back(a);
    }
  }
  choice.remove = ArchivesBeyondPolicy(std::move(managed), newArchivePath, policy, now);
  return choice;
}
