// The restore's database step: the SQL Server restore of the dump, or the Access file replaced.

#include <exception>
#include <stdexcept>
#include <vector>

#include "archive/database_file.h"
#include "common/trace.h"
#include "jobs/backup.h"
#include "jobs/failure_detail.h"
#include "jobs/job_results.h"
#include "jobs/restore_job.h"
#include "jobs/restricted_databases.h"
#include "jobs/server_step.h"

namespace {

constexpr int kRestoreTimeoutSeconds = 600;

// The folder of a path on the server, up to and including its last delimiter: '\\' or '/'
// whatever this system takes, as the server may be Windows; empty when there is none.
std::string ServerFolderOf(const std::string& path) {
  const auto pos = path.find_last_of("\\/");
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::shared_ptr<TDbRows> Run(TDbCommand& cmd, const std::string& sql) {
  cmd.SetCommandText(sql);
  return cmd.Execute();
}

void Query(TDbCommand& cmd, TDbDataSet& ds, const std::string& sql) {
  ds.Close();
  ds.Attach(Run(cmd, sql));
  ds.First();
}

// The SQL Server restore of one dump, step by step. A step that finds the restore impossible
// returns its result code; a failing statement raises.
class TServerRestore {
 public:
  TServerRestore(const TRestoreRequest& request, TRestoreOutcome& outcome, TDbCommand& cmd,
                 TDbDataSet& dataset, std::string dumpPath, std::string archiveDatabase)
      : request_(request),
        outcome_(outcome),
        cmd_(cmd),
        dataset_(dataset),
        dumpPath_(std::move(dumpPath)),
        archiveDatabase_(std::move(archiveDatabase)),
        target_(request.restoreAs.empty() ? archiveDatabase_ : request.restoreAs),
        quotedTarget_(QuoteIdentifier(target_)) {}

  // Raises after the closing steps when a statement failed.
  TRestoreResult Run();

 private:
  bool EnsureDatabaseExists();
  TRestoreResult ReplaceFromDump();
  void RestrictAccess();
  TRestoreResult ReadDumpFiles(std::vector<TDatabaseFile>& kept);
  TRestoreResult FindServerDataFile(std::string& dataFile);
  void RestoreDump(const std::vector<TDatabaseFile>& kept, const std::string& dataFile);
  bool OpenToAllUsers();
  // False only when the server says the database is open to all users.
  bool MayBeRestricted();
  bool DropCreatedDatabase();
  TRestrictionNote Note() const {
    return {serverIdentity_.empty() ? request_.serverName : serverIdentity_, target_};
  }
  // Runs a statement, and once more on a connection of its own when the shared one fails
  // (it may be the one that was lost). Null when both failed.
  std::shared_ptr<TDbRows> RunWithRetry(const std::string& sql);

  const TRestoreRequest& request_;
  TRestoreOutcome& outcome_;
  TDbCommand& cmd_;
  TDbDataSet& dataset_;
  const std::string dumpPath_;
  const std::string archiveDatabase_;  // names the dump's files
  const std::string target_;           // the database restored
  const std::string quotedTarget_;
  bool created_ = false;
  std::string serverIdentity_;  // the server's own name, which the note keeps
};

TRestoreResult TServerRestore::Run() {
  if (!EnsureDatabaseExists()) return TRestoreResult::DatabaseCheckFailed;
  cmd_.SetCommandTimeout(kRestoreTimeoutSeconds);
  TRestoreResult result = TRestoreResult::Ok;
  std::exception_ptr failure;
  try {
    result = ReplaceFromDump();
  } catch (...) {
    failure = std::current_exception();
  }
  // Whatever happened above, the product's users must be able to connect again.
  bool open = true;
  const bool switched = !request_.setRestrictedUser || OpenToAllUsers();
  // A restore that went through brings the access mode the backup was made in.
  if (!switched) open = !MayBeRestricted();
  if (request_.setRestrictedUser && open && !request_.restrictionNotesFolder.empty() &&
      !DropRestrictionNote(request_.restrictionNotesFolder, Note()))
    Trace("restore", "the note of the restricted database could not be dropped");
  if (!switched && !failure && result == TRestoreResult::Ok) {
    // The data is replaced: only the access mode may not be what was asked for, and the
    // outcome says so beside the success.
    if (!open) outcome_.aftermath.restrictedDatabase = target_;
    return TRestoreResult::Ok;
  }
  if (!switched && !failure)
    failure = std::make_exception_ptr(std::runtime_error("switching to multi-user failed"));
  // A failed restore leaves the server as it found it.
  if ((failure || result != TRestoreResult::Ok) && created_ && DropCreatedDatabase()) open = true;
  if (!open) outcome_.aftermath.restrictedDatabase = target_;
  if (failure) std::rethrow_exception(failure);
  return result;
}

bool TServerRestore::EnsureDatabaseExists() {
  try {
    const auto rows = ::Run(
        cmd_, "SELECT name FROM master.dbo.sysdatabases WHERE name = " + QuoteString(target_));
    if (!rows || rows->rows.empty()) {
      ::Run(cmd_, "CREATE DATABASE " + quotedTarget_);
      created_ = true;
    }
    return true;
  } catch (const std::exception& e) {
    Trace("restore", "checking or creating the database failed: " + ErrorTraceText(e));
    outcome_.detail = ServerErrorDetail(e);
    outcome_.connectionLost = IsConnectionLost(e);
    return false;
  }
}

TRestoreResult TServerRestore::ReplaceFromDump() {
  if (request_.setRestrictedUser) RestrictAccess();
  std::vector<TDatabaseFile> kept;
  if (const TRestoreResult code = ReadDumpFiles(kept); code != TRestoreResult::Ok) return code;
  std::string dataFile;
  if (const TRestoreResult code = FindServerDataFile(dataFile); code != TRestoreResult::Ok)
    return code;
  // The last moment a stop leaves the database as it was.
  if (request_.progress && request_.progress->StopRequested()) {
    outcome_.detail = "stopped on request before the server began to replace the database";
    return TRestoreResult::StatementFailed;
  }
  RestoreDump(kept, dataFile);
  return TRestoreResult::Ok;
}

void TServerRestore::RestrictAccess() {
  serverIdentity_ = ServerIdentity(cmd_);
  // Noted first: a run killed before the database is open again leaves the note behind.
  if (!request_.restrictionNotesFolder.empty() &&
      !NoteRestriction(request_.restrictionNotesFolder, Note()))
    Trace("restore",
          "the restricted database could not be noted in " + request_.restrictionNotesFolder);
  ::Run(cmd_, "ALTER DATABASE " + quotedTarget_ + " SET RESTRICTED_USER WITH ROLLBACK IMMEDIATE");
}

// The dump's data and log file, in the order the dump lists them.
TRestoreResult TServerRestore::ReadDumpFiles(std::vector<TDatabaseFile>& kept) {
  Query(cmd_, dataset_, "RESTORE FILELISTONLY FROM DISK = " + QuoteString(dumpPath_));
  if (dataset_.RecordCount() == 0) return TRestoreResult::EmptyFileList;
  for (int i = 0; i < dataset_.RecordCount(); ++i, dataset_.Next()) {
    const std::string logical = dataset_.FieldByName("LogicalName").AsString();
    if (logical == archiveDatabase_ || logical == archiveDatabase_ + "_log")
      kept.push_back({logical, dataset_.FieldByName("PhysicalName").AsString()});
  }
  return kept.empty() ? TRestoreResult::NoMatchingFiles : TRestoreResult::Ok;
}

// Where the server keeps the data file of the database restored. Only that database's files
// count: a copy of it under another name has files with the same logical names.
TRestoreResult TServerRestore::FindServerDataFile(std::string& dataFile) {
  const std::string ofTarget = "database_id = DB_ID(" + QuoteString(target_) + ")";
  // Under another name the logical names may be anything; its data file is what counts.
  const std::string which =
      request_.restoreAs.empty() ? "name = " + QuoteString(archiveDatabase_) : "type = 0";
  Query(cmd_, dataset_,
        "SELECT name, physical_name FROM sys.master_files WHERE " + ofTarget + " AND " + which);
  if (dataset_.RecordCount() == 0) return TRestoreResult::NoLogicalFile;
  for (int i = 0; i < dataset_.RecordCount(); ++i, dataset_.Next())
    dataFile = dataset_.FieldByName("physical_name").AsString();
  dataset_.Close();
  return TRestoreResult::Ok;
}

void TServerRestore::RestoreDump(const std::vector<TDatabaseFile>& kept,
                                 const std::string& dataFile) {
  std::string sql = "RESTORE DATABASE " + quotedTarget_ + " FROM DISK = " + QuoteString(dumpPath_) +
                    " WITH REPLACE, " + ServerStatsOption();
  const auto move = [&sql](const std::string& logical, const std::string& path) {
    sql += ", MOVE " + QuoteString(logical) + " TO " + QuoteString(path);
  };
  const std::string folder = ServerFolderOf(dataFile);
  if (!request_.restoreAs.empty()) {
    // The dump's own paths are the files of the database it was made from.
    move(kept[0].name, folder + target_ + ".mdf");
    if (kept.size() > 1) move(kept[1].name, folder + target_ + "_log.ldf");
  } else if (kept[0].path != dataFile) {
    move(kept[0].name, dataFile);
    if (kept.size() > 1) move(kept[1].name, folder + kept[1].name + ".ldf");
  }
  cmd_.SetCommandText(sql);
  IJobProgress* progress = request_.progress;
  if (request_.mayCancelRestore) {
    // A cancelled RESTORE leaves the database restoring; the scratch one is dropped after it.
    RunServerStep(cmd_, progress, TServerStepStop::Cancel);
    return;
  }
  // Never cancelled: a RESTORE cut short leaves the database restoring, unusable. A stop asked
  // for meanwhile is honoured once it is over.
  if (progress) progress->StopAllowed(false);
  try {
    RunServerStep(cmd_, progress, TServerStepStop::AfterTheStep);
  } catch (...) {
    if (progress) progress->StopAllowed(true);
    throw;
  }
  if (progress) progress->StopAllowed(true);
}

bool TServerRestore::OpenToAllUsers() {
  return RunWithRetry("ALTER DATABASE " + quotedTarget_ + " SET MULTI_USER") != nullptr;
}

bool TServerRestore::MayBeRestricted() {
  const auto rows = RunWithRetry("SELECT user_access_desc FROM sys.databases WHERE name = " +
                                 QuoteString(target_));
  return !rows || rows->rows.size() != 1 || rows->rows[0].empty() ||
         rows->rows[0][0].value_or("") != "MULTI_USER";
}

bool TServerRestore::DropCreatedDatabase() {
  return RunWithRetry("DROP DATABASE " + quotedTarget_) != nullptr;
}

std::shared_ptr<TDbRows> TServerRestore::RunWithRetry(const std::string& sql) {
  try {
    return ::Run(cmd_, sql);
  } catch (const std::exception& e) {
    Trace("restore", "retrying on a connection of its own: " + ErrorTraceText(e));
  }
  const TDbConnection* shared = cmd_.Connection();
  if (!shared) return nullptr;
  try {
    TDbConnection own;
    own.SetConnectionString(shared->ConnectionString());
    own.SetDefaultDatabase("master");
    own.Open();
    return own.Run(sql, cmd_.CommandTimeout());
  } catch (const std::exception& e) {
    Trace("restore", "the retry failed too: " + ErrorTraceText(e));
    return nullptr;
  }
}

}  // namespace

TRestoreResult RestoreOnServer(TDbCommand& command, TDbDataSet& dataset,
                               const std::string& dumpPath, const std::string& archiveDatabase,
                               const TRestoreRequest& request, TRestoreOutcome& outcome) {
  if (request.dbType != TDbKind::SqlServer) {
    // A dump that is not kept may itself become the database file.
    const TReplaceOutcome replaced =
        ReplaceDatabaseFile(dumpPath, request.accessDB, !request.keepDump);
    if (replaced == TReplaceOutcome::PartlyWritten) outcome.aftermath.keptDump = dumpPath;
    return replaced == TReplaceOutcome::Replaced ? TRestoreResult::Ok
                                                 : TRestoreResult::AccessFileNotReplaced;
  }
  return TServerRestore(request, outcome, command, dataset, dumpPath, archiveDatabase).Run();
}
