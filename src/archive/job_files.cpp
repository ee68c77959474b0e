/*
 * Makes and records the files a job creates in its working folder. JournalTemporary appends a
 * temporary's name to the folder's record and syncs it before CreateJobFile opens the file, so a
 * run that is killed can be cleaned up later. CreateJobFile first removes a stale file of this
 * user at the name. The other functions test names, delete temporaries while collecting the ones
 * that stay, and list restore dumps.
 */
#include "archive/job_files.h"

#include <algorithm>

#include "archive/archive_format.h"
#include "common/os/file_operations.h"
#include "common/platform.h"
#include "common/trace.h"

void JournalTemporary(const std::string& path) {
  namespace fsys = file_system;
  // Only the bare name is stored, one per line, because the record lives in the same folder.
  const std::string line = FileNameOf(path) + "\n";
  const std::string journal = FolderOf(path) + kTemporariesJournalName;
  const fsys::TNativeFile file =
      fsys::OpenForAppending(journal, fsys::TLinks::Refuse, fsys::TNewFileAccess::OwnerOnly);
  bool ok = file != fsys::kNoFile;
  // Only this user's own record is added to: anything else planted at the name is left alone.
  if (ok) {
    const fsys::TPathFacts facts = fsys::LookAt(file);
    // (permissions & 077) == 0 allows no group or other bits: 0600 passes, 0640 fails. The data is
    // synced so the entry is on disk before the file it names exists.
    ok = facts.regular && facts.ownedByThisUser && (facts.permissions & 077) == 0 &&
         fsys::WriteAll(file, line.data(), line.size()) && fsys::SyncData(file);
  }
  if (!ok) Trace("jobs", "cannot note " + path + " in " + journal + ": " + fsys::LastErrorText());
  if (file != fsys::kNoFile) fsys::CloseFile(file);
}

bool CreateJobFile(TFileStream& file, const std::string& path, TFileStream::Mode mode,
                   IJobProgress* progress, TJobFileLife life) {
  // A failure leaves its temporaries by design; the next run of the same archive makes them anew.
  const file_system::TPathFacts facts = file_system::LookAt(path);
  // A file with a second name (links 2) would still exist elsewhere after removal, so it is left
  // in place, and the exclusive Open below then fails on the taken name.
  if (facts.regular && facts.links == 1 && facts.ownedByThisUser) file_system::RemoveName(path);
  // Journaling comes before Open, so a run killed between the two leaves a name in the record and
  // never an unrecorded file.
  if (life == TJobFileLife::Temporary) JournalTemporary(path);
  if (!file.Open(path, mode)) return false;
  ReportFiles(progress, {path});
  return true;
}

bool IsFreeName(const std::string& path) { return !file_system::LookAt(path).exists; }

bool IsServerDump(const std::string& path) {
  const file_system::TPathFacts facts = file_system::LookAt(path);
  return facts.exists && facts.regular && facts.links == 1;
}

void DeleteJobTemporary(const std::string& path, std::vector<std::string>& left) {
  if (!file_system::RemoveName(path)) left.push_back(path + ": " + file_system::LastErrorText());
}

std::string LeftTemporariesDetail(const std::vector<std::string>& left) {
  std::string text;
  // Joins with newlines and no trailing one: {"a", "b"} gives "a\nb", and an empty list gives "".
  for (const std::string& line : left) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::vector<std::string> RestoreDumpsIn(const std::string& folder) {
  std::vector<std::string> dumps;
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  if (const auto listed = file_system::ListFolder(dir))
    for (const std::string& name : *listed)
      if (IsRestoreDumpName(name)) dumps.push_back(dir + name);
  // Sorting by path gives the same order whatever order the folder listing returns.
  std::sort(dumps.begin(), dumps.end());
  return dumps;
}
