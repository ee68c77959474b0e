#pragma once
// What every server command does first, under the locks of the folders it writes: take the
// locks, remove what runs killed hard left there, and open to all users again a database an
// interrupted restore left restricted.

#include <optional>
#include <string>
#include <vector>

#include "cli/report/run.h"
#include "db/db.h"
#include "jobs/folder_lock.h"

struct TCommandFolder {
  std::string path;
  std::string role;  // "archive folder", "working folder": for the messages
  bool required = true;
};

// The exit code when the run cannot go on (the folders busy, or a lock that cannot be taken).
std::optional<int> LockFolders(TRun& run, TJobFolderLocks& locks,
                               const std::vector<TCommandFolder>& folders, int lockWait);

// Removes the leftovers of earlier runs from the locked folders, and warns of each restore's
// dump there (never removed, but a database in the clear). The summary's words for what was
// removed and for the dumps; empty when there is neither.
std::string RemoveLeftovers(TRun& run, const TJobFolderLocks& locks);

// Opens to all users again the databases an interrupted restore noted in notesFolder and left
// restricted, and warns about each of databases that is restricted by someone else.
void ReopenRestricted(TRun& run, TDbCommand& cmd, const std::string& notesFolder,
                      const std::string& server, const std::vector<std::string>& databases);
