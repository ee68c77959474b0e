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

// The working folder: the option, or the settings of the database (SQL Server: the one named;
// Access: the file), as the first window reads them.
std::string RestoreWorkFolder(const TRestoreOptions& o, TServerSession& session,
                              const std::string& database) {
  if (o.workFolder) return IncludeTrailingPathDelimiter(*o.workFolder);
  TBackupEngine settings;
  try {
    if (o.target.dbType == TDbKind::SqlServer) session.conn.SetDefaultDatabase(database);
    settings.GetBackupSettings(session.cmd, session.ds);
  } catch (const std::exception& e) {
    Trace("restore", "reading the working folder setting failed: " + ErrorTraceText(e));
  }
  try {
    if (o.target.dbType == TDbKind::SqlServer) session.conn.SetDefaultDatabase("master");
  } catch (const std::exception& e) {
    Trace("restore", "going back to master failed: " + ErrorTraceText(e));
  }
  return IncludeTrailingPathDelimiter(settings.backupSettings.workingFolder);
}

std::optional<std::string> RestoreSpaceProblem(const std::string& archivePath,
                                               const std::string& work,
                                               const std::string& tempFolder) {
  const auto size = FileSize(archivePath);
  if (!size) return std::nullopt;
  const std::string folder = tempFolder.empty() ? FolderOf(archivePath) : tempFolder;
  // The payload is copied out and decrypted beside the archive (or in the working folder); the
  // dump is at least as large.
  const std::string copies = "two copies of the payload " + SizeText(*size);
  if (SameDisk(folder, work))
    return CheckFreeSpace({{folder, 3 * *size, copies + " and the dump, at least"}});
  return CheckFreeSpace(
      {{folder, 2 * *size, copies}, {work, *size, "the dump, at least " + SizeText(*size)}});
}

}  // namespace

// The working folder of the run into work and the report; the exit code when there is none.
std::optional<int> ChooseWorkFolder(TRun& run, const TRestoreOptions& o, TServerSession& session,
                                    const std::string& database, std::string& work) {
  work = RestoreWorkFolder(o, session, database);
  run.Report().workFolder = work;
  if (work.empty())
    return run.Fail(kExitUsage, "the database names no working folder; give --work-folder DIR");
  if (!IsDirectory(work)) return run.Fail(kExitFailure, "no such folder: " + work);
  return std::nullopt;
}

bool DatabaseExists(TDbCommand& cmd, const std::string& name) {
  cmd.SetCommandText("SELECT DB_ID(" + QuoteString(name) + ") AS id");
  const auto rows = cmd.Execute();
  return rows && !rows->rows.empty() && rows->rows[0].at(0).has_value();
}

TRestoreRun RunRestoreJob(TRun& run, TServerSession& session, TRestoreRequest& request) {
  request.progress = &run.Progress();
  TBackupEngine backup;
  TRestoreRun r;
  r.outcome = backup.RestoreBackup(session.cmd, session.ds, request);
  r.code = r.outcome.code;
  r.stopped = run.Stopped();
  r.serverStepBegun = run.Progress().Stage() == TJobStage::ServerRestore;
  // A dump kept after the Access file was partly overwritten is the only whole copy left.
  if (r.code != Code(TRestoreResult::Ok))
    r.left = RemoveJobFiles(run.Progress().Files(), r.outcome.aftermath.keptDump);
  run.Progress().ForgetFiles();
  return r;
}

// Takes the locks, removes what earlier runs left and checks the room a restore needs before
// anything is written; the exit code when the run cannot go on.
std::optional<int> ClaimFolders(TRun& run, TRestoreFolders& folders, const std::string& archive,
                                const std::string& work, int lockWait, bool spaceCheck) {
  const std::string archiveFolder = FolderOf(archive);
  folders.tempFolder = file_system::FolderTakesNewFiles(archiveFolder) ? "" : work;
  if (const auto exit = LockFolders(
          run, folders.locks,
          {{archiveFolder, "archive folder", false}, {work, "working folder", true}}, lockWait))
    return exit;
  folders.leftovers = RemoveLeftovers(run, folders.locks);
  if (spaceCheck)
    if (const auto problem = RestoreSpaceProblem(archive, work, folders.tempFolder))
      return run.Fail(kExitNoSpace, *problem + "; nothing was written");
  if (run.Stopped()) run.EndStopped("nothing was changed");
  return std::nullopt;
}

// What every restore does first: the deployment, then the archive's header into fi. The exit
// code when either cannot be read.
std::optional<int> ReadArchiveToRestore(TRun& run, const std::string& archive, TArchiveInfo& fi) {
  run.Report().archive = archive;
  if (const auto exit = run.LoadDeployment()) return exit;
  TArchiveInspection inspection = InspectArchive(archive);
  if (!inspection.Accepted())
    return run.Fail(kExitUnreadable, NotAnArchiveText(archive, inspection));
  fi = std::move(inspection.info);
  return std::nullopt;
}

// The summary's words for what the run removed before it began.
std::string LeftoversText(const TRestoreFolders& folders) {
  return folders.leftovers.empty() ? "" : ", " + folders.leftovers;
}

// The report's fields every restore knows from its options and the archive's header.
void ReportArchive(TRun& run, const TRestoreOptions& o, const std::string& database) {
  TRunReport& report = run.Report();
  report.database = database;
  report.kind = o.target.dbType == TDbKind::Access ? "access" : "sqlserver";
  report.archive = o.archiveAtPlace.value_or(o.archive);
  report.archiveFolder = o.archiveAtPlace ? *o.from : FolderOf(o.archive);
  report.bytes = FileSize(o.archive).value_or(0);
}
