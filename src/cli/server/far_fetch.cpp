/*
 * Resolves the archive a restore reads when --from names a place. For a folder it only puts the
 * folder in front of o.archive. For a place that starts with kRclonePrefix it streams the archive
 * through TFarPlace::Read into a new owner-only file in the working folder, then opens and locks a
 * second handle to that file. It then points o.archive at the download and o.archiveAtPlace at
 * where the archive came from. TFetchedArchive keeps the path and the handle, so its destructor
 * releases both when the caller's scope ends.
 */
#include "cli/server/far_fetch.h"

#include "archive/file_stream.h"
#include "cli/report/far_place.h"
#include "common/os/file_operations.h"
#include "common/platform.h"
#include "jobs/leftover_files.h"

// The held handle is closed before the file is deleted, so the lock is let go first; an empty path
// (a folder place, or a file that could not be created) leaves nothing to delete.
TFetchedArchive::~TFetchedArchive() {
  if (held != file_system::kNoFile) file_system::CloseFile(held);
  if (!path.empty()) DeleteFileIfExists(path);
}

std::optional<int> FetchFromPlace(TRun& run, TRestoreOptions& o, TFetchedArchive& fetched) {
  if (!o.from) return std::nullopt;
  const std::string name = o.archive;
  // rfind at position 0 is a prefix test, so any other place is a folder: "D:\copies" and "a.kbk"
  // give "D:\copies\a.kbk".
  if (o.from->rfind(kRclonePrefix, 0) != 0) {
    o.archive = IncludeTrailingPathDelimiter(*o.from) + name;
    return std::nullopt;
  }
  // The working folder is checked for room and locked later, with the restore's own files.
  const std::string prefix = IncludeTrailingPathDelimiter(*o.workFolder) + name + kDownloadMark;
  TFileStream out;
  std::string path;
  if (!out.Adopt(
          file_system::CreateExclusiveRandom(prefix, file_system::TNewFileAccess::OwnerOnly, path),
          path))
    return run.Fail(kExitFailure, "cannot create a file in " + *o.workFolder +
                                      " for the download: " + file_system::LastErrorText());
  // The path is recorded before the lock is tried, so a failure from here on still deletes the
  // created file through the destructor.
  fetched.path = path;
  fetched.held = file_system::OpenForReading(path, file_system::TLinks::Refuse);
  if (fetched.held == file_system::kNoFile ||
      file_system::TryLock(fetched.held) != file_system::TLockResult::Locked)
    return run.Fail(kExitFailure, "cannot lock the download " + path + ": " +
                                      file_system::LastErrorText() + "; nothing was changed");
  const auto place = TFarPlace::For(*o.from);
  std::string error;
  bool written = true;
  const bool read = place->Read(
      name, std::nullopt,
      [&](const char* data, size_t size) {
        // Returning false ends the read; a failed write and a stop request both do, and written
        // tells them apart afterwards.
        written = out.Write(data, size);
        return written && !run.Stopped();
      },
      error);
  // A stop is reported before the write and read errors, since a stopped read also comes back as
  // failed.
  if (run.Stopped())
    run.EndStopped("the download of " + name + " was removed; nothing was changed");
  if (!written)
    return run.Fail(kExitFailure, "cannot write the download " + path + ": " + out.LastError() +
                                      "; it was removed, nothing was changed");
  if (!read || !out.Close())
    return run.Fail(kExitUnreadable, error.empty() ? "cannot read " + name + " at " + *o.from
                                                   : error + "; nothing was changed");
  o.archive = path;
  // A trailing ':' or '/' already separates the name: "rclone:r:" with "a.kbk" gives
  // "rclone:r:a.kbk", while "rclone:r:dir" gets "/" in between.
  o.archiveAtPlace = *o.from + (o.from->back() == ':' || o.from->back() == '/' ? "" : "/") + name;
  return std::nullopt;
}
