// krt-archive restore: the restore job of the program, into the archive's database or another
// one.

#include "cli/server/restore_steps.h"

#include <chrono>
#include <optional>
#include <thread>

#include "archive/archive_format.h"
#include "archive/archive_inspection.h"
#include "archive/file_stream.h"
#include "archive/job_files.h"
#include "cli/base/free_space.h"
#include "cli/base/paths.h"
#include "cli/files/archive_check.h"
#include "cli/report/run.h"
#include "cli/server/far_fetch.h"
#include "cli/server/job_texts.h"
#include "cli/server/run_folders.h"
#include "cli/server/server_commands.h"
#include "cli/server/server_options.h"
#include "cli/server/server_session.h"
#include "common/os/file_operations.h"
#include "common/os/process.h"
#include "common/platform.h"
#include "common/trace.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "jobs/restore_messages.h"
#include "jobs/restricted_databases.h"
#include "session/connection.h"
#include "session/working_state.h"

namespace {

// Product sessions on the server; the restore refuses while there are any.
TProductUsers ProductUsers(TDbConnection& conn) {
  // The working state is given only the type and the connection, which is enough for
  // ConnectedUserCount to run its queries over this session.
  TWorkingState w;
  w.dbType = TDbKind::SqlServer;
  w.dbCommand.SetConnection(&conn);
  w.dbDataSet.SetConnection(&conn);
  return ConnectedUserCount(w);
}

// "database NAME on INSTANCE", or the Access file.
std::string TargetOf(const TRestoreOptions& o, const std::string& database) {
  // For SQL Server this is the name chosen by --as or the archive's header; for Access it is the
  // file path alone.
  return o.target.dbType == TDbKind::SqlServer ? "database " + database + " on " + o.target.instance
                                               : o.target.accessFile;
}

// Expects FetchFromPlace to have pointed o.archive at a local file. It reads the header, opens the
// session, and refuses on an existing --as target or on connected product users. It then picks and
// claims the folders, runs the job, and turns the job's result into the run's exit code.
int RunRestoreSteps(TRun& run, const TRestoreOptions& o) {
  TArchiveInfo fi;
  if (const auto exit = ReadArchiveToRestore(run, o.archive, fi)) return *exit;
  const std::string database = o.as.value_or(fi.databaseName);
  ReportArchive(run, o, database);

  TServerSession session;
  // SQL Server sessions start in master rather than in the target database; Access gets an empty
  // database name.
  if (const auto exit =
          session.Open(run, o.target, o.target.dbType == TDbKind::SqlServer ? "master" : ""))
    return *exit;
  // Only a new name is checked: without --as the archive's own database is always replaced, and
  // --replace allows an existing one to be overwritten.
  if (o.as && !o.replace) {
    try {
      if (DatabaseExists(session.cmd, *o.as))
        return run.Fail(kExitTargetExists,
                        "the database " + *o.as + " exists on " + o.target.instance +
                            "; nothing was changed (give --replace to replace it)");
    } catch (const std::exception& e) {
      return run.Fail(kExitConnect, e.what());
    }
  }
  if (o.target.dbType == TDbKind::SqlServer) {
    const TProductUsers users = ProductUsers(session.conn);
    if (!users.failure.empty())
      return run.Fail(kExitFailure,
                      "restore refused: the server could not say whether users of the product "
                      "are connected: " +
                          users.failure + "; nothing was changed");
    if (users.count > 0)
      return run.Fail(kExitUsersConnected,
                      "restore refused: " + LangStore().Text(TextId::UsersConnected) +
                          std::to_string(users.count) +
                          "; they must close the fleet management program first. Nothing was "
                          "changed; run the restore again once they have.");
  }
  std::string work;
  if (const auto exit = ChooseWorkFolder(run, o, session, database, work)) return *exit;
  // The Access connection was needed only to read the working folder setting; it is closed before
  // the folders are claimed and the job runs.
  if (o.target.dbType == TDbKind::Access) session.conn.Close();

  TRestoreFolders folders;
  if (const auto exit = ClaimFolders(run, folders, o.archive, work, o.lockWait, o.spaceCheck))
    return *exit;
  // Databases that earlier interrupted restores left restricted are reopened only under the folder
  // locks, using the notes in the working folder.
  if (o.target.dbType == TDbKind::SqlServer)
    ReopenRestricted(run, session.cmd, work, o.target.instance, {database});

  TRestoreRequest request;
  request.archivePath = o.archive;
  request.workingFolder = work;
  request.dbType = o.target.dbType;
  request.accessDB = o.target.accessFile;
  request.restoreAs = o.as.value_or("");
  request.setRestrictedUser = true;
  request.keepDump = false;
  request.tempFolder = folders.tempFolder;
  request.restrictionNotesFolder = work;
  request.serverName = o.target.instance;
  const TRestoreRun r = RunRestoreJob(run, session, request);
  run.Report().jobCode = r.code;
  // A stopped run whose job still succeeded, or only left temporaries, falls through to the normal
  // summary below.
  if (r.stopped && r.code != Code(TRestoreResult::Ok) &&
      r.code != Code(TRestoreResult::TemporaryFileLeft)) {
    // The job's code then only says which read the stop cut short, not that anything is wrong.
    if (!r.serverStepBegun && r.outcome.aftermath.keptDump.empty())
      run.EndStopped("the restore ended before the server step: " + TargetOf(o, database) +
                     " was not changed; the temporary files were removed");
    run.EndStopped(r.FailureText() + "; the temporary files were removed");
  }
  // Starts with "; " so it can follow either failure text.
  const std::string leftText = r.left.empty() ? "" : "; " + TemporariesLeftText(r.left);
  if (r.code != Code(TRestoreResult::Ok) && r.code != Code(TRestoreResult::TemporaryFileLeft))
    return run.Fail(kExitRestoreFailed, r.FailureText() + leftText);
  const double seconds = run.JobSeconds();
  // This is the size of the local file (the download, for a remote place); 0 when it cannot be
  // read.
  const uint64_t bytes = FileSize(o.archive).value_or(0);
  const std::string into = TargetOf(o, database);
  run.Report().into = o.target.dbType == TDbKind::SqlServer ? database : o.target.accessFile;
  run.Summary(o.archiveAtPlace.value_or(o.archive) + " restored into " + into + ", " +
              SizeText(bytes) + ", " + SecondsText(seconds) + ", " + RateText(bytes, seconds) +
              (r.stopped ? ", finished before the stop request was honoured" : "") +
              LeftoversText(folders));
  // A restricted database takes precedence over leftover temporaries: its exit code is returned,
  // and the leftovers are only appended to its text.
  if (const std::string& restricted = r.outcome.aftermath.restrictedDatabase; !restricted.empty())
    return run.Fail(kExitRestoredRestricted,
                    "the data was restored, but the database " + restricted +
                        " could not be opened to all users again (it is in restricted-user "
                        "access); run: " +
                        MultiUserStatement(restricted) + leftText);
  // Leftover temporaries still fail the run with their own code, after the summary has been
  // written.
  if (!r.left.empty()) return run.Fail(kExitTemporaryLeft, TemporariesLeftText(r.left));
  return run.Succeed();
}

}  // namespace

int RunRestore(const TRestoreOptions& o, TCliOutput io) {
  TRun run("restore", io, o.outputs);
  return run.Guarded([&] {
    // The options are copied because FetchFromPlace rewrites archive and archiveAtPlace.
    TRestoreOptions use = o;
    // Declared inside the guarded lambda, so the download is closed and deleted when the lambda is
    // left.
    TFetchedArchive fetched;
    if (const auto exit = FetchFromPlace(run, use, fetched)) return *exit;
    return RunRestoreSteps(run, use);
  });
}
