#pragma once
// What restore and test-restore share: the working folder, the folders' locks and room, the
// archive's header, the product's users and the restore job itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_inspection.h"
#include "cli/report/run.h"
#include "cli/server/job_texts.h"
#include "cli/server/server_options.h"
#include "cli/server/server_session.h"
#include "jobs/backup.h"
#include "jobs/folder_lock.h"
#include "jobs/restore_messages.h"

// The working folder of the run into work and the report; the exit code when there is none.
std::optional<int> ChooseWorkFolder(TRun& run, const TRestoreOptions& o, TServerSession& session,
                                    const std::string& database, std::string& work);

bool DatabaseExists(TDbCommand& cmd, const std::string& name);

// Result of the restore job, with the temporaries gone unless it succeeded.
struct TRestoreRun {
  TRestoreOutcome outcome;
  int32_t code = 0;
  bool stopped = false;
  bool serverStepBegun = false;  // the server (or the Access file's replacement) was reached
  // What the user is told of a failure: the code's texts, then its cause.
  std::string FailureText() const {
    return RestoreOutcomeText(code, outcome.aftermath) + DetailText(outcome.detail);
  }
  std::vector<TFileLeft> left;  // temporaries that could not be removed
};

TRestoreRun RunRestoreJob(TRun& run, TServerSession& session, TRestoreRequest& request);

// The folders of one restore: the working folder, and the archive's folder unless it cannot be
// written (a read-only medium, where the last good copy often is): the temporaries then go into
// the working folder, and that folder's lock is enough.
struct TRestoreFolders {
  TJobFolderLocks locks;
  std::string tempFolder;  // empty: beside the archive
  std::string leftovers;   // the summary's words for what earlier runs left and was removed
};

// Takes the locks, removes what earlier runs left and checks the room a restore needs before
// anything is written; the exit code when the run cannot go on.
std::optional<int> ClaimFolders(TRun& run, TRestoreFolders& folders, const std::string& archive,
                                const std::string& work, int lockWait, bool spaceCheck);

// What every restore does first: the deployment, then the archive's header into fi. The exit
// code when either cannot be read.
std::optional<int> ReadArchiveToRestore(TRun& run, const std::string& archive, TArchiveInfo& fi);

// The summary's words for what the run removed before it began.
std::string LeftoversText(const TRestoreFolders& folders);

// The report's fields every restore knows from its options and the archive's header.
void ReportArchive(TRun& run, const TRestoreOptions& o, const std::string& database);
