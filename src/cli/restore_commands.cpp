// krt-archive restore and test-restore: the restore job of the program, into the archive's
// database, another one, or a scratch database that is dropped again.
#include <chrono>
#include <optional>
#include <thread>

#include "archive/archive_format.h"
#include "archive/archive_inspection.h"
#include "archive/file_stream.h"
#include "archive/job_files.h"
#include "cli/archive_check.h"
#include "cli/free_space.h"
#include "cli/run_folders.h"
#include "cli/server_commands.h"
#include "cli/server_run.h"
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

bool DatabaseExists(TDbCommand& cmd, const std::string& name) {
  cmd.SetCommandText("SELECT DB_ID(" + QuoteString(name) + ") AS id");
  const auto rows = cmd.Execute();
  return rows && !rows->rows.empty() && rows->rows[0].at(0).has_value();
}

// Product sessions on the server; the restore refuses while there are any.
TProductUsers ProductUsers(TDbConnection& conn) {
  TWorkingState w;
  w.dbType = TDbKind::SqlServer;
  w.dbCommand.SetConnection(&conn);
  w.dbDataSet.SetConnection(&conn);
  return ConnectedUserCount(w);
}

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
  std::vector<std::string> left;  // temporaries that could not be removed, with the reason
};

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
  TArchiveHeader raw;
  if (InspectArchive(archive, fi, raw) != 0 || !HasArchiveMagic(raw))
    return run.Fail(kExitUnreadable, NotAnArchiveText(archive));
  return std::nullopt;
}

// "database NAME on INSTANCE", or the Access file.
std::string TargetOf(const TRestoreOptions& o, const std::string& database) {
  return o.target.dbType == TDbKind::SqlServer ? "database " + database + " on " + o.target.instance
                                               : o.target.accessFile;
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
  report.archive = o.archive;
  report.archiveFolder = FolderOf(o.archive);
  report.bytes = FileSize(o.archive).value_or(0);
}

}  // namespace

namespace {

int RunRestoreSteps(TRun& run, const TRestoreOptions& o) {
  TArchiveInfo fi;
  if (const auto exit = ReadArchiveToRestore(run, o.archive, fi)) return *exit;
  const std::string database = o.as.value_or(fi.databaseName);
  ReportArchive(run, o, database);

  TServerSession session;
  if (const auto exit =
          session.Open(run, o.target, o.target.dbType == TDbKind::SqlServer ? "master" : ""))
    return *exit;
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
  if (o.target.dbType == TDbKind::Access) session.conn.Close();

  TRestoreFolders folders;
  if (const auto exit = ClaimFolders(run, folders, o.archive, work, o.lockWait, o.spaceCheck))
    return *exit;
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
  if (r.stopped && r.code != Code(TRestoreResult::Ok) &&
      r.code != Code(TRestoreResult::TemporaryFileLeft)) {
    // The job's code then only says which read the stop cut short, not that anything is wrong.
    if (!r.serverStepBegun && r.outcome.aftermath.keptDump.empty())
      run.EndStopped("the restore ended before the server step: " + TargetOf(o, database) +
                     " was not changed; the temporary files were removed");
    run.EndStopped(r.FailureText() + "; the temporary files were removed");
  }
  const std::string leftText = r.left.empty() ? "" : "; " + TemporariesLeftText(r.left);
  if (r.code != Code(TRestoreResult::Ok) && r.code != Code(TRestoreResult::TemporaryFileLeft))
    return run.Fail(kExitRestoreFailed, r.FailureText() + leftText);
  const double seconds = run.JobSeconds();
  const uint64_t bytes = FileSize(o.archive).value_or(0);
  const std::string into = TargetOf(o, database);
  run.Report().into = o.target.dbType == TDbKind::SqlServer ? database : o.target.accessFile;
  run.Summary(o.archive + " restored into " + into + ", " + SizeText(bytes) + ", " +
              SecondsText(seconds) + ", " + RateText(bytes, seconds) +
              (r.stopped ? ", finished before the stop request was honoured" : "") +
              LeftoversText(folders));
  if (const std::string& restricted = r.outcome.aftermath.restrictedDatabase; !restricted.empty())
    return run.Fail(kExitRestoredRestricted,
                    "the data was restored, but the database " + restricted +
                        " could not be opened to all users again (it is in restricted-user "
                        "access); run: " +
                        MultiUserStatement(restricted) + leftText);
  if (!r.left.empty()) return run.Fail(kExitTemporaryLeft, TemporariesLeftText(r.left));
  return run.Succeed();
}

}  // namespace

int RunRestore(const TRestoreOptions& o, TCliOutput io) {
  TRun run("restore", io, o.outputs);
  return run.Guarded([&] { return RunRestoreSteps(run, o); });
}

namespace {

// A database name nobody else uses: the archive's database, the moment and this process.
std::string ScratchDatabaseName(const std::string& database) {
  std::string base;
  for (char c : database)
    base += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  if (base.size() > 60) base.resize(60);
  std::string ts = TimestampText(Now());
  for (char& c : ts)
    if (c == '-') c = '_';
  return "krt_test_restore_" + base + "_" + ts + "_" + std::to_string(os::ProcessId());
}

// Drops the scratch database if it exists; the text says what went wrong, empty when fine.
std::string DropScratch(TServerSession& session, const std::string& name) {
  TDbCommand& cmd = session.cmd;
  try {
    session.conn.SetDefaultDatabase("master");
    if (!DatabaseExists(cmd, name)) return {};
    cmd.SetCommandText("DROP DATABASE " + QuoteIdentifier(name));
    cmd.Execute();
    if (DatabaseExists(cmd, name)) return "it still exists after DROP DATABASE";
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Opens the restored database and reads the product's settings table and versions.
std::string CheckScratch(TServerSession& session, const std::string& name, std::string& details) {
  TDbCommand& cmd = session.cmd;
  TDbDataSet& ds = session.ds;
  try {
    session.conn.SetDefaultDatabase(name);
    cmd.SetCommandText("SELECT count(*) AS settingsRows FROM xec0fb39b7ee4f593");
    const auto settings = cmd.Execute();
    const std::string rows = settings && !settings->rows.empty() && settings->rows[0].at(0)
                                 ? *settings->rows[0][0]
                                 : "?";
    ds.Close();
    ds.SetCommandText("SELECT * FROM Versions ORDER BY ID DESC");
    ds.Open();
    if (ds.RecordCount() == 0) return "the Versions table is empty";
    ds.First();
    const std::string version = ds.FieldByName("Version").AsString();
    ds.Close();
    details = "settings rows " + rows + ", version " + version;
    return {};
  } catch (const std::exception& e) {
    ds.Close();
    return e.what();
  }
}

// What DBCC CHECKDB says of the restored database.
struct TConsistency {
  bool corrupt = false;  // the check ran and reported consistency or allocation errors
  std::string problem;   // the server's messages; empty when the database is sound
};

// Consistency and allocation errors of DBCC are numbered 2500 to 2599 and 7900 to 8999.
bool IsDbccFinding(int nativeError) {
  return (nativeError >= 2500 && nativeError < 2600) || (nativeError >= 7900 && nativeError < 9000);
}

TConsistency CheckConsistency(TServerSession& session, const std::string& name) {
  try {
    session.conn.SetDefaultDatabase(name);
    session.cmd.SetCommandText("DBCC CHECKDB (" + QuoteString(name) + ") WITH NO_INFOMSGS");
    session.cmd.Execute();
    return {};
  } catch (const TDbError& e) {
    return {IsDbccFinding(e.NativeError()), e.what()};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}

}  // namespace

namespace {

int RunTestRestoreSteps(TRun& run, const TRestoreOptions& o) {
  TArchiveInfo fi;
  if (const auto exit = ReadArchiveToRestore(run, o.archive, fi)) return *exit;
  const std::string scratch = ScratchDatabaseName(fi.databaseName);
  ReportArchive(run, o, fi.databaseName);
  run.Report().scratchDatabase = scratch;

  TServerSession session;
  if (const auto exit = session.Open(run, o.target, "master")) return *exit;
  std::string work;
  if (const auto exit = ChooseWorkFolder(run, o, session, fi.databaseName, work)) return *exit;
  try {
    if (DatabaseExists(session.cmd, scratch))
      return run.Fail(kExitFailure, "a database named " + scratch + " exists already");
  } catch (const std::exception& e) {
    return run.Fail(kExitConnect, e.what());
  }

  TRestoreFolders folders;
  if (const auto exit = ClaimFolders(run, folders, o.archive, work, o.lockWait, o.spaceCheck))
    return *exit;
  ReopenRestricted(run, session.cmd, work, o.target.instance, {fi.databaseName});

  TRestoreRequest request;
  request.archivePath = o.archive;
  request.workingFolder = work;
  request.dbType = TDbKind::SqlServer;
  request.restoreAs = scratch;
  request.tempFolder = folders.tempFolder;
  // Nobody else knows the scratch database; switching its access mode would only add steps.
  request.setRestrictedUser = false;
  request.keepDump = false;
  const TRestoreRun r = RunRestoreJob(run, session, request);
  run.Report().jobCode = r.code;
  std::string details, problem;
  TConsistency consistency;
  bool consistencyChecked = false;
  if (r.code == Code(TRestoreResult::Ok) || r.code == Code(TRestoreResult::TemporaryFileLeft)) {
    problem = CheckScratch(session, scratch, details);
    if (problem.empty() && !run.Stopped()) {
      consistency = CheckConsistency(session, scratch);
      consistencyChecked = true;
    }
  }
  const std::string dropProblem = DropScratch(session, scratch);
  const std::string dropText =
      dropProblem.empty()
          ? "the scratch database " + scratch + " was dropped"
          : "the scratch database " + scratch + " could not be dropped: " + dropProblem;
  if (r.stopped) run.EndStopped(dropText);
  const std::string leftText = r.left.empty() ? "" : "; " + TemporariesLeftText(r.left);
  if (r.code != Code(TRestoreResult::Ok) && r.code != Code(TRestoreResult::TemporaryFileLeft))
    return run.Fail(kExitRestoreFailed, r.FailureText() + "; " + dropText + leftText);
  if (!problem.empty())
    return run.Fail(kExitCheckFailed,
                    "the restored database does not read: " + problem + "; " + dropText + leftText);
  if (consistency.corrupt)
    return run.Fail(kExitConsistencyErrors,
                    "DBCC CHECKDB reports errors in the restored database: " + consistency.problem +
                        "; " + dropText + leftText);
  if (!consistency.problem.empty())
    return run.Fail(kExitCheckFailed, "DBCC CHECKDB could not check the restored database: " +
                                          consistency.problem + "; " + dropText + leftText);
  // What a check found is reported even after a stop; a check cut short by it never passes.
  if (run.Stopped())
    run.EndStopped(std::string(consistencyChecked
                                   ? "the archive restored and DBCC CHECKDB ran before the stop"
                                   : "the archive restored, but DBCC CHECKDB did not run") +
                   "; " + dropText + leftText);
  if (!dropProblem.empty()) return run.Fail(kExitFailure, dropText);
  run.Summary(o.archive + " restores: database " + fi.databaseName + " as " + scratch + ", " +
              details + ", DBCC CHECKDB found no errors, dropped again" + LeftoversText(folders) +
              ", " + SecondsText(run.JobSeconds()));
  if (!r.left.empty()) return run.Fail(kExitTemporaryLeft, TemporariesLeftText(r.left));
  return run.Succeed();
}

}  // namespace

int RunTestRestore(const TRestoreOptions& o, TCliOutput io) {
  TRun run("test-restore", io, o.outputs);
  return run.Guarded([&] { return RunTestRestoreSteps(run, o); });
}
