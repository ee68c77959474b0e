// krt-archive test-restore: the archive restored into a scratch database that is checked and
// dropped again.

#include "cli/server/restore_steps.h"

#include <chrono>
#include <optional>
#include <thread>

#include "archive/archive_format.h"
#include "archive/archive_inspection.h"
#include "archive/file_stream.h"
#include "archive/job_files.h"
#include "cli/base/free_space.h"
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
#include "db/product_schema.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/backup.h"
#include "jobs/restore_messages.h"
#include "jobs/restricted_databases.h"
#include "session/connection.h"
#include "session/working_state.h"

namespace {

// A database name nobody else uses: the archive's database, the moment and this process.
std::string ScratchDatabaseName(const std::string& database) {
  // Characters other than letters, digits and underscore become underscores, so "Main-Db 2"
  // becomes "Main_Db_2". The result is then cut to 60 characters.
  std::string base;
  for (char c : database)
    base += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  if (base.size() > 60) base.resize(60);
  std::string ts = TimestampText(Now());
  // Dashes in the timestamp become underscores too, and the process id ends the name.
  for (char& c : ts)
    if (c == '-') c = '_';
  return "krt_test_restore_" + base + "_" + ts + "_" + std::to_string(os::ProcessId());
}

// Drops the scratch database if it exists; the text says what went wrong, empty when fine.
std::string DropScratch(TServerSession& session, const std::string& name) {
  TDbCommand& cmd = session.cmd;
  try {
    // The drop works from master, since SQL Server will not drop the current database of a
    // connection.
    session.conn.SetDefaultDatabase("master");
    if (!DatabaseExists(cmd, name)) return {};
    cmd.SetCommandText("DROP DATABASE " + QuoteIdentifier(name));
    cmd.Execute();
    // Checking again turns a DROP that returns without dropping into a reported problem. Any
    // exception becomes the returned text, so the caller always gets a text to report.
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
    cmd.SetCommandText(SettingsRowCountQuery());
    const auto settings = cmd.Execute();
    // A missing result, a missing row or a NULL first cell shows "?" rather than failing the
    // check.
    const std::string rows = settings && !settings->rows.empty() && settings->rows[0].at(0)
                                 ? *settings->rows[0][0]
                                 : "?";
    ds.Close();
    ds.SetCommandText(kVersionsQuery);
    ds.Open();
    if (ds.RecordCount() == 0) return "the Versions table is empty";
    ds.First();
    const std::string version = ds.FieldByName(kVersionColumn).AsString();
    ds.Close();
    // For example, "settings rows 12, version 5".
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
  // For example, 2511 and 8928 are findings, while 5030 is not.
  return (nativeError >= 2500 && nativeError < 2600) || (nativeError >= 7900 && nativeError < 9000);
}

TConsistency CheckConsistency(TServerSession& session, const std::string& name) {
  try {
    session.conn.SetDefaultDatabase(name);
    // NO_INFOMSGS leaves only error messages, so a clean check returns without an exception and
    // gives an empty TConsistency.
    session.cmd.SetCommandText("DBCC CHECKDB (" + QuoteString(name) + ") WITH NO_INFOMSGS");
    session.cmd.Execute();
    return {};
  } catch (const TDbError& e) {
    // Only a DBCC finding number marks the database corrupt. Any other error, such as a lost
    // connection, keeps corrupt false but carries the message, and the caller reports it as a
    // check that could not run.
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
  // This connects to master, because the scratch database does not exist yet.
  if (const auto exit = session.Open(run, o.target, "master")) return *exit;
  std::string work;
  if (const auto exit = ChooseWorkFolder(run, o, session, fi.databaseName, work)) return *exit;
  try {
    // An existing database with this name is refused, so the restore never overwrites someone
    // else's database.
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
  request.mayCancelRestore = true;
  request.keepDump = false;
  const TRestoreRun r = RunRestoreJob(run, session, request);
  run.Report().jobCode = r.code;
  std::string details, problem;
  TConsistency consistency;
  bool consistencyChecked = false;
  // TemporaryFileLeft still counts as restored: the database is checked, and the leftovers are
  // reported after the summary.
  if (r.code == Code(TRestoreResult::Ok) || r.code == Code(TRestoreResult::TemporaryFileLeft)) {
    problem = CheckScratch(session, scratch, details);
    // DBCC runs only when the reading check passed and no stop has been asked for.
    if (problem.empty() && !run.Stopped()) {
      consistency = CheckConsistency(session, scratch);
      consistencyChecked = true;
    }
  }
  // The drop runs whatever the restore and the checks gave, and its outcome is added to every
  // message below.
  const std::string dropProblem = DropScratch(session, scratch);
  const std::string dropText =
      dropProblem.empty()
          ? "the scratch database " + scratch + " was dropped"
          : "the scratch database " + scratch + " could not be dropped: " + dropProblem;
  if (r.stopped) run.EndStopped(dropText);
  const std::string leftText = r.left.empty() ? "" : "; " + TemporariesLeftText(r.left);
  // The first failure that applies sets the exit code, in this order: restore, reading check, DBCC
  // findings, then DBCC unable to run.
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
  // A scratch database left on the server fails a run that would otherwise be good.
  if (!dropProblem.empty()) return run.Fail(kExitFailure, dropText);
  run.Summary(o.archiveAtPlace.value_or(o.archive) + " restores: database " + fi.databaseName +
              " as " + scratch + ", " + details + ", DBCC CHECKDB found no errors, dropped again" +
              LeftoversText(folders) + ", " + SecondsText(run.JobSeconds()));
  // The summary is written first, and then the restore's leftover temporaries give
  // kExitTemporaryLeft.
  if (!r.left.empty()) return run.Fail(kExitTemporaryLeft, TemporariesLeftText(r.left));
  return run.Succeed();
}

}  // namespace

int RunTestRestore(const TRestoreOptions& o, TCliOutput io) {
  TRun run("test-restore", io, o.outputs);
  return run.Guarded([&] {
    // FetchFromPlace works on this copy, because with --from a remote it makes archive the
    // download. fetched stays in scope until the steps end.
    TRestoreOptions use = o;
    TFetchedArchive fetched;
    if (const auto exit = FetchFromPlace(run, use, fetched)) return *exit;
    return RunTestRestoreSteps(run, use);
  });
}
