/*
 * These are the first steps shared by server commands, built around TJobFolderLocks. LockFolders
 * takes the folder locks and turns each refusal into an exit code, with a message naming the
 * folder's role and its holder. RemoveLeftovers then sweeps every held folder of files that
 * earlier runs left, and ReopenRestricted reports what reopening restricted databases found.
 * RemoveLeftovers depends on the locks having been acquired first, since it sweeps only
 * HeldFolders and passes HeldSince to each sweep.
 */
#include "cli/server/run_folders.h"

#include "cli/server/server_commands.h"
#include "jobs/leftover_files.h"
#include "jobs/restricted_databases.h"

namespace {

constexpr const char* kProgramName = "krt-archive";

// Falls back to "KRT" when the holder's program is unknown, and names the process only for a
// positive pid, as in "another krt-archive run (process 412)".
std::string HolderWords(const TLockHolder& holder) {
  return "another " + (holder.program.empty() ? std::string("KRT") : holder.program) + " run" +
         (holder.pid > 0 ? " (process " + std::to_string(holder.pid) + ")" : "");
}

}  // namespace

std::optional<int> LockFolders(TRun& run, TJobFolderLocks& locks,
                               const std::vector<TCommandFolder>& folders, int lockWait) {
  std::vector<TJobFolder> paths;
  for (const auto& f : folders) paths.push_back({f.path, f.required});
  const auto asked = TClock::now();
  const TLockOutcome outcome = locks.Acquire(paths, kProgramName, lockWait);
  // The time spent waiting is recorded whatever the outcome.
  run.LockWaited(SecondsSince(asked));
  if (outcome == TLockOutcome::Held) return std::nullopt;
  // The refused folder's role is found by matching its path; it stays "folder" when nothing
  // matches.
  std::string role = "folder";
  for (const auto& f : folders)
    if (f.path == locks.RefusedFolder()) role = f.role;
  // Unavailable means the lock could not be taken at all, so the locks' own error text is reported
  // instead of a holder.
  if (outcome == TLockOutcome::Unavailable) return run.Fail(kExitFailure, locks.Error());
  if (outcome == TLockOutcome::Stopped)
    run.EndStopped("while waiting for another run's lock of the " + role + " " +
                   locks.RefusedFolder() + "; nothing was changed");
  // Any other outcome is a busy folder; the seconds waited are mentioned only when --lock-wait was
  // positive.
  return run.Fail(kExitFolderBusy,
                  HolderWords(locks.Holder()) + " is using the " + role + " " +
                      locks.RefusedFolder() +
                      (lockWait > 0 ? "; waited " + std::to_string(lockWait) + " s" : "") +
                      "; try again later or give --lock-wait SECONDS");
}

std::string RemoveLeftovers(TRun& run, const TJobFolderLocks& locks) {
  std::vector<std::string> removed, dumps;
  // Every held folder is swept with the same time, the moment the locks were taken.
  for (const auto& folder : locks.HeldFolders()) {
    TLeftoverSweep sweep = RemoveJobLeftovers(folder, locks.HeldSince());
    removed.insert(removed.end(), sweep.removed.begin(), sweep.removed.end());
    dumps.insert(dumps.end(), sweep.restoreDumps.begin(), sweep.restoreDumps.end());
  }
  // Dumps are only warned about here, never deleted.
  for (const auto& dump : dumps)
    run.Warn("a restore's dump is in the folder: " + dump +
             " (a database in the clear, kept on purpose or left by a restore that was "
             "killed); delete it once it is not needed");
  std::string words;
  if (!removed.empty()) {
    words = "removed what earlier runs left:";
    for (const auto& path : removed) words += " " + path;
  }
  if (!dumps.empty()) {
    // A comma joins the dump list to the list of removed files only when both are present.
    words += std::string(words.empty() ? "" : ", ") + "a restore's dump left in the clear:";
    for (const auto& path : dumps) words += " " + path;
  }
  return words;
}

void ReopenRestricted(TRun& run, TDbCommand& cmd, const std::string& notesFolder,
                      const std::string& server, const std::vector<std::string>& databases) {
  const TRestrictedDatabases found = ReopenRestrictedDatabases(cmd, notesFolder, server, databases);
  if (!found.notesRefused.empty())
    run.Warn("the notes of databases left restricted by interrupted restores were not read: " +
             found.notesRefused);
  for (const auto& db : found.reopened)
    run.Warn("database " + db +
             " was left in restricted-user mode by an interrupted restore; it is open to all "
             "users again (MULTI_USER)");
  for (const auto& db : found.notReopened)
    run.Warn("database " + db +
             " was left in restricted-user mode by an interrupted restore and could not be "
             "opened to all users again; run: " +
             MultiUserStatement(db));
  for (const auto& db : found.byOthers)
    run.Warn("database " + db +
             " is not open to all users (restricted by someone else, not by this tool); product "
             "users cannot connect. To open it, run: " +
             MultiUserStatement(db));
}
