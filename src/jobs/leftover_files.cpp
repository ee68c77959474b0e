/*
 * Sweeps a folder for files that runs killed hard left behind. The names come from the folder's
 * journal of temporaries and from files named like the replacing file's temporary or a download.
 * Each is removed only when it is a regular file of this user with one link, written before the
 * caller's lock time; a download is removed only when no run holds its lock. The journal is then
 * rewritten through a ".new" file to the journaled names still present, or removed when none is.
 * Callers hold the folder's lock; RemoveJobFiles instead deletes a given list and reports what
 * stayed.
 */
#include "jobs/leftover_files.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "archive/archive_format.h"
#include "archive/file_stream.h"
#include "archive/job_files.h"
#include "common/ascii_text.h"
#include "common/os/file_operations.h"
#include "common/platform.h"
#include "common/small_file.h"
#include "common/trace.h"

namespace fsys = file_system;

namespace {

// Far more names than any run makes: a larger journal is none this program wrote.
constexpr size_t kMaxJournalBytes = 1024 * 1024;

// The names the folder's journal holds; none when it is missing or not this user's own.
std::vector<std::string> JournaledNames(const std::string& dir) {
  const TSmallFileRead read =
      ReadSmallFile(dir + kTemporariesJournalName, kMaxJournalBytes, TFileTrust::OwnPrivate);
  // A refusal is only traced: an unreadable journal means nothing is swept on its word, not a
  // failure.
  if (!read.refusal.empty()) Trace("cleanup", "the journal was not read: " + read.refusal);
  std::vector<std::string> names;
  if (!read.text) return names;
  std::istringstream lines(*read.text);
  std::string name;
  while (std::getline(lines, name)) {
    // A name in this folder, nothing above or beside it.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos)
      continue;
    // Duplicates are dropped so each name is looked at and removed once.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// A file a run of this user made and nobody has given another name since.
bool LooksLikeOurTemporary(const fsys::TPathFacts& facts) {
  // A second link means the file got another name since, so it is left alone.
  return facts.regular && facts.links == 1 && facts.ownedByThisUser;
}

}  // namespace

bool IsJobLeftoverName(const std::string& fileName) {
  const std::string upper = AsciiUpper(fileName);
  const size_t mark = upper.rfind(".KBK.PART-");
  // mark 0 is a name with nothing before the marker, which no archive's temporary has.
  if (mark == std::string::npos || mark == 0) return false;
  // 10 is the length of ".KBK.PART-"; e.g. "db.kbk.part-A1b2" gives mark 2 and tail "A1b2", so
  // true, while "db.kbk.part-" has an empty tail, so false.
  const std::string tail = fileName.substr(mark + 10);
  return !tail.empty() && std::all_of(tail.begin(), tail.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
}

bool IsDownloadName(const std::string& fileName) {
  const size_t mark = fileName.rfind(kDownloadMark);
  // When mark is npos this sum wraps, but the check on mark below comes first, so tail is never
  // used then.
  const size_t tail = mark + std::char_traits<char>::length(kDownloadMark);
  return mark != std::string::npos && mark > 0 && fileName.size() == tail + 8 &&
         std::all_of(fileName.begin() + static_cast<std::ptrdiff_t>(tail), fileName.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

namespace {

// No run holds the download: the one that made it has ended.
bool DownloadUnused(const std::string& path) {
  const fsys::TNativeFile file = fsys::OpenForReading(path, fsys::TLinks::Refuse);
  if (file == fsys::kNoFile) return false;
  // Getting the lock proves no live run holds it; closing the file drops it again.
  const bool unused = fsys::TryLock(file) == fsys::TLockResult::Locked;
  fsys::CloseFile(file);
  return unused;
}

// The journal keeps those of names that are still there; it goes when none is.
void KeepInJournal(const std::string& dir, const std::vector<std::string>& names) {
  const std::string journal = dir + kTemporariesJournalName;
  const fsys::TPathFacts facts = fsys::LookAt(journal);
  // A journal that is not our own private file is never rewritten or removed.
  if (!facts.exists || !LooksLikeOurTemporary(facts)) return;
  std::string kept;
  for (const std::string& name : names)
    if (LooksLikeOurTemporary(fsys::LookAt(dir + name))) kept += name + "\n";
  if (kept.empty()) {
    fsys::RemoveName(journal);
    return;
  }
  const std::string temp = journal + ".new";
  // CreateExclusive fails on an existing name, so a stale ".new" must go first.
  fsys::RemoveName(temp);  // an earlier run's, under the same lock
  const fsys::TNativeFile file = fsys::CreateExclusive(temp, fsys::TNewFileAccess::OwnerOnly);
  if (file == fsys::kNoFile) return;
  bool ok = fsys::WriteAll(file, kept.data(), kept.size());
  ok = fsys::SyncFile(file) && ok;
  ok = fsys::CloseFile(file) && ok;
  // On any failed step the old journal stays as it was and the partial copy goes.
  if (!ok || !fsys::ReplaceFile(temp, journal)) fsys::RemoveName(temp);
}

}  // namespace

TLeftoverSweep RemoveJobLeftovers(const std::string& folder, int64_t before) {
  TLeftoverSweep sweep;
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  // Kept apart from names so that only journaled names, not pattern matches, are written back.
  const std::vector<std::string> journaled = JournaledNames(dir);
  std::vector<std::string> names = journaled;
  if (const auto listed = fsys::ListFolder(dir))
    for (const std::string& name : *listed)
      if ((IsJobLeftoverName(name) || IsDownloadName(name)) &&
          std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
  // Restore dumps are only reported, never removed here.
  sweep.restoreDumps = RestoreDumpsIn(dir);
  for (const std::string& name : names) {
    const fsys::TPathFacts facts = fsys::LookAt(dir + name);
    // A file written at or after the lock time may be the current run's own.
    if (!LooksLikeOurTemporary(facts) || facts.modified >= before) continue;
    if (IsDownloadName(name) && !DownloadUnused(dir + name)) continue;
    if (fsys::RemoveName(dir + name))
      sweep.removed.push_back(dir + name);
    else
      Trace("cleanup", "cannot remove " + dir + name + ": " + fsys::LastErrorText());
  }
  // Runs after the removals, so the journal keeps only names that could not be deleted.
  KeepInJournal(dir, journaled);
  return sweep;
}

void PruneTemporariesJournal(const std::string& folder) {
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  KeepInJournal(dir, JournaledNames(dir));
}

std::vector<TFileLeft> RemoveJobFiles(const std::vector<std::string>& files,
                                      const std::string& keep) {
  std::vector<TFileLeft> left;
  for (const auto& f : files)
    if (f != keep && !DeleteFileIfExists(f)) left.push_back({f, file_system::LastErrorText()});
  return left;
}
