// krt-archive backup: the backup job of the program, with a lock, a space estimate, a check
// of what it wrote and retention.
#include <chrono>
#include <cstring>
#include <thread>

#include "archive/archive_format.h"
#include "archive/archive_inspection.h"
#include "archive/file_stream.h"
#include "archive/job_files.h"
#include "cli/base/free_space.h"
#include "cli/base/paths.h"
#include "cli/files/archive_check.h"
#include "cli/report/run.h"
#include "cli/server/far_copies.h"
#include "cli/server/job_texts.h"
#include "cli/server/run_folders.h"
#include "cli/server/server_commands.h"
#include "cli/server/server_options.h"
#include "cli/server/server_session.h"
#include "common/os/file_operations.h"
#include "common/platform.h"
#include "common/trace.h"
#include "db/product_schema.h"
#include "i18n/lang_store.h"
#include "jobs/backup.h"
#include "jobs/backup_outcome.h"
#include "jobs/job_results.h"

namespace {

constexpr uint64_t kPageBytes = 8192;

// The product's database version as the first window reads it; empty when it cannot be read.
std::string ReadDatabaseVersion(TDbDataSet& ds) {
  TProductVersion read = ReadProductVersion(ds);
  if (!read.failure.empty()) Trace("backup", "no database version: " + read.failure);
  return std::move(read.version);
}

// Size of the database's data files as the server reports them; nullopt when not known.
std::optional<uint64_t> DatabaseDataBytes(TDbCommand& cmd, const std::string& database) {
  try {
    cmd.SetCommandText(
        "SELECT SUM(CAST(size AS BIGINT)) AS pages FROM sys.master_files WHERE database_id = "
        "DB_ID(" +
        QuoteString(database) + ") AND type = 0");
    const auto rows = cmd.Execute();
    if (!rows || rows->rows.empty() || !rows->rows[0].at(0)) return std::nullopt;
    return std::stoull(*rows->rows[0][0]) * kPageBytes;
  } catch (const std::exception& e) {
    Trace("backup", "no size of the data files: " + ErrorTraceText(e));
    return std::nullopt;
  }
}

// ---- backup ----

// Archive names go by the second: a run that follows another within the same second (the
// lock lets it in as soon as the first ends) would replace the first one's archive. Waits
// until the name of the current second is free.
void WaitForFreeArchiveName(const std::string& archiveFolder) {
  for (int tries = 0; tries < 50; ++tries) {
    if (!FileSize(archiveFolder + ArchiveFileName(TimestampText(Now())))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::optional<std::string> BackupSpaceProblem(const TBackupOptions& o, const std::string& work,
                                              const std::string& archive, uint64_t dumpBytes) {
  // The archive is about the size of the newest one of this database; without one, the dump
  // may not compress at all.
  uint64_t archiveBytes = dumpBytes;
  const auto previous = ArchivesOfDatabase(archive, o.database, o.target.dbType);
  const TArchiveEntry* newest = nullptr;
  for (const auto& a : previous)
    if (!newest || a.date > newest->date) newest = &a;
  if (newest) archiveBytes = newest->size + newest->size / 10;
  if (dumpBytes == 0 && archiveBytes == 0) return std::nullopt;
  // The dump goes once it is compressed; the compressed and the encrypted copy, then the
  // encrypted copy and the archive, are on the disk together.
  const std::string dumpText = "dump " + SizeText(dumpBytes);
  const std::string archiveText = "archive " + SizeText(archiveBytes) + " twice while written";
  if (SameDisk(work, archive)) {
    const uint64_t peak = std::max(dumpBytes + archiveBytes, 2 * archiveBytes);
    return CheckFreeSpace({{archive, peak, dumpText + ", " + archiveText + ", estimated"}});
  }
  return CheckFreeSpace({{work, dumpBytes, dumpText + ", estimated"},
                         {archive, 2 * archiveBytes, archiveText + ", estimated"}});
}

// Where the backup reads and writes and how much it expects to dump.
struct TBackupPlan {
  std::string archive, work;  // the folders, each with a trailing delimiter
  std::string version;        // the product database's version; empty when it cannot be read
  uint64_t dumpBytes = 0;     // 0 when not known
};

// What the job made that is not known good yet: the files it named (the dump) and the new
// archive. They go when the run unwinds before Release(), as a stopped run does; a run that says
// itself what became of them releases them first.
class TMadeFiles {
 public:
  TMadeFiles() = default;
  TMadeFiles(const TMadeFiles&) = delete;
  TMadeFiles& operator=(const TMadeFiles&) = delete;
  ~TMadeFiles() {
    if (released_) return;
    RemoveJobFiles(jobFiles);
    if (!archive.empty()) DeleteFileIfExists(archive);
  }
  void Release() { released_ = true; }

  std::vector<std::string> jobFiles;
  std::string archive;          // empty when the job made none
  std::vector<TFileLeft> left;  // temporaries that could not be removed

 private:
  bool released_ = false;
};

// The folders from the options or the database's settings, and the database's version.
std::optional<int> ChooseFolders(TRun& run, const TBackupOptions& o, TServerSession& session,
                                 TBackupEngine& backup, TBackupPlan& plan) {
  backup.GetBackupSettings(session.cmd, session.ds);
  plan.version = ReadDatabaseVersion(session.ds);
  plan.archive =
      IncludeTrailingPathDelimiter(o.archiveFolder.value_or(backup.backupSettings.archiveFolder));
  plan.work =
      IncludeTrailingPathDelimiter(o.workFolder.value_or(backup.backupSettings.workingFolder));
  run.Report().archiveFolder = plan.archive;
  run.Report().workFolder = plan.work;
  if (plan.archive.empty())
    return run.Fail(kExitUsage, "the database names no archive folder; give --archive-folder DIR");
  if (plan.work.empty())
    return run.Fail(kExitUsage, "the database names no working folder; give --work-folder DIR");
  if (!IsDirectory(plan.archive)) return run.Fail(kExitFailure, "no such folder: " + plan.archive);
  if (!IsDirectory(plan.work)) return run.Fail(kExitFailure, "no such folder: " + plan.work);
  return std::nullopt;
}

// The size of what will be dumped; the job then works from master, or without the connection
// on an Access file, which it copies itself.
std::optional<int> MeasureDump(TRun& run, const TBackupOptions& o, TServerSession& session,
                               TBackupPlan& plan) {
  if (o.target.dbType != TDbKind::SqlServer) {
    plan.dumpBytes = FileSize(o.target.accessFile).value_or(0);
    session.conn.Close();
    return std::nullopt;
  }
  plan.dumpBytes = DatabaseDataBytes(session.cmd, o.database).value_or(0);
  try {
    session.conn.SetDefaultDatabase("master");
  } catch (const std::exception& e) {
    return run.Fail(kExitConnect, std::string("cannot switch to master: ") + e.what());
  }
  return std::nullopt;
}

// Takes the folders' locks, clears what earlier runs left and checks the room before anything is
// written; leftovers receives the summary's words for what was removed.
std::optional<int> ClaimFolders(TRun& run, const TBackupOptions& o, TServerSession& session,
                                const TBackupPlan& plan, TJobFolderLocks& locks,
                                std::string& leftovers) {
  // A working folder this run cannot write is left unlocked: nothing can be removed there.
  if (const auto exit = LockFolders(
          run, locks,
          {{plan.archive, "archive folder", true}, {plan.work, "working folder", false}},
          o.lockWait))
    return exit;
  leftovers = RemoveLeftovers(run, locks);
  if (o.target.dbType == TDbKind::SqlServer)
    ReopenRestricted(run, session.cmd, plan.work, o.target.instance, {o.database});
  if (o.spaceCheck)
    if (const auto problem = BackupSpaceProblem(o, plan.work, plan.archive, plan.dumpBytes))
      return run.Fail(kExitNoSpace, *problem + "; nothing was written");
  if (run.Stopped()) run.EndStopped("nothing was written");
  WaitForFreeArchiveName(plan.archive);
  return std::nullopt;
}

// Runs the backup job; the exit code when it made no archive.
std::optional<int> MakeArchive(TRun& run, const TBackupOptions& o, TServerSession& session,
                               TBackupEngine& backup, const TBackupPlan& plan, TMadeFiles& made) {
  backup.ctx.dbType = o.target.dbType;
  backup.ctx.accessDB = o.target.accessFile;
  backup.ctx.baseVersion = plan.version;
  backup.ctx.progress = &run.Progress();
  backup.ctx.verifyPageChecksums = o.checksum;
  const TBackupOutcome outcome =
      backup.MakeBackup(session.cmd, plan.archive, plan.work, false, o.database);
  const int32_t code = outcome.code;
  made.jobFiles = run.Progress().Files();
  made.archive = outcome.archive;
  run.Report().jobCode = code;

  if (run.Stopped()) run.EndStopped("the unfinished archive and its temporary files were removed");
  if (code != Code(TBackupResult::Ok) && code != Code(TBackupResult::TemporaryFileLeft)) {
    const std::string hint = FullDiskHint({plan.archive, plan.work});
    const auto left = RemoveJobFiles(made.jobFiles);
    made.Release();
    return run.Fail(kExitBackupFailed,
                    BackupFailureText(code) + DetailText(outcome.detail) + hint +
                        (left.empty() ? "; the unfinished archive and its temporary files were "
                                        "removed"
                                      : "; " + TemporariesLeftText(left)));
  }
  // The job could not delete a temporary; neither may this run, when the folder refuses it.
  if (code == Code(TBackupResult::TemporaryFileLeft))
    made.left = RemoveJobFiles(made.jobFiles, made.archive);
  made.jobFiles.clear();
  run.Report().archive = made.archive;
  run.Report().bytes = FileSize(made.archive).value_or(0);
  return std::nullopt;
}

// Reads the new archive back whole; one that does not read is taken out of the archive pattern.
std::optional<int> VerifyArchive(TRun& run, TMadeFiles& made, const std::string& leftText) {
  const std::string& archivePath = made.archive;
  const TArchiveCheck check = CheckArchivePayload(archivePath, &run.Progress());
  if (run.Stopped()) run.EndStopped("the new archive was removed before it was verified");
  if (check.exitCode == 0) return std::nullopt;
  made.Release();
  // Out of the archive pattern, so no list offers it for a restore.
  const std::string damaged = archivePath + ".damaged";
  if (!file_system::ReplaceFile(archivePath, damaged)) {
    // Under its archive name the list would offer it for a restore and retention would count it
    // as a good archive: it goes, since nothing can be restored from it anyway.
    const std::string why = file_system::LastErrorText();
    const bool removed = DeleteFileIfExists(archivePath) && !FileSize(archivePath);
    if (removed) run.Report().archive.clear();
    return run.Fail(kExitVerifyFailed,
                    archivePath + " does not read back: " + check.problem + "; renaming it to " +
                        damaged + " failed (" + why + "), so it " +
                        (removed ? "was removed"
                                 : "is still there and could not be removed: do not restore it") +
                        "; no archive was removed by retention");
  }
  file_system::SyncFolderOf(damaged);
  return run.Fail(kExitVerifyFailed, archivePath + " does not read back: " + check.problem +
                                         "; kept as " + damaged + ", no archive was removed" +
                                         leftText);
}

// Removes the old archives the policy lets go; the summary's words for what it did, and into
// notRemoved those that could not be removed.
std::string ApplyRetention(TRun& run, const TBackupOptions& o, const TBackupPlan& plan,
                           const std::string& archivePath, std::vector<std::string>& notRemoved) {
  std::vector<std::string> removed;
  const TRetentionChoice retention = ChooseRetention(
      ArchivesOfDatabase(plan.archive, o.database, o.target.dbType), archivePath, o.policy, Now());
  const bool retentionAsked = o.policy.keepCount || o.policy.keepDays;
  if (retentionAsked)
    for (const auto& future : retention.futureDated)
      run.Warn(future.path + " is dated " + DateTimeText(future.date) +
               ", later than now: it is kept and left out of retention; check the clock of the "
               "computer that made it");
  for (const auto& old : retention.remove) {
    if (DeleteFileIfExists(old.path) && !FileSize(old.path))
      removed.push_back(FileNameOf(old.path));
    else
      notRemoved.push_back(old.path);
  }
  run.Report().retentionRemoved = removed;
  if (!retentionAsked) return "no retention";
  if (removed.empty()) return "retention removed nothing";
  std::string text = "retention removed " + std::to_string(removed.size()) + ":";
  for (const auto& r : removed) text += " " + r;
  return text;
}

// Keeps the verified archive, applies retention and reports how the run went.
int FinishBackup(TRun& run, const TBackupOptions& o, const TBackupPlan& plan, TMadeFiles& made,
                 const std::string& leftovers, const std::string& leftText) {
  if (run.Stopped()) run.EndStopped("the new archive was removed; no old archive was removed");
  made.Release();
  run.Report().verified = o.verify;
  // The places first: an archive the folder's retention is about to remove still counts there
  // as a copy.
  const std::string copies = CopyToPlaces(
      run, o.copies, {plan.archive, o.database, o.target.dbType, made.archive, o.policy});
  std::vector<std::string> notRemoved;
  const std::string retention = ApplyRetention(run, o, plan, made.archive, notRemoved);
  const uint64_t archiveBytes = run.Report().bytes;
  const double seconds = run.JobSeconds();
  std::string line = made.archive + ", " + SizeText(archiveBytes) + ", " + SecondsText(seconds) +
                     ", " + RateText(archiveBytes, seconds) + ", " +
                     (o.verify ? "verified" : "not verified") + ", " + retention;
  if (!copies.empty()) line += ", " + copies;
  if (!leftovers.empty()) line += ", " + leftovers;
  run.Summary(line);
  const std::string copyFailure = CopyFailureText(run.Report());
  const std::string copyText = copyFailure.empty() ? "" : "; " + copyFailure;
  if (!notRemoved.empty()) {
    std::string list;
    for (const auto& n : notRemoved) list += " " + n;
    return run.Fail(kExitRetentionFailed,
                    "could not remove old archives:" + list + leftText + copyText);
  }
  if (!made.left.empty())
    return run.Fail(kExitTemporaryLeft, TemporariesLeftText(made.left) + copyText);
  if (!copyFailure.empty()) return run.Fail(kExitCopyFailed, copyFailure);
  return run.Succeed();
}

}  // namespace

namespace {

int RunBackupSteps(TRun& run, const TBackupOptions& o) {
  run.Report().database = o.database;
  run.Report().kind = o.target.dbType == TDbKind::Access ? "access" : "sqlserver";
  run.Report().verified = false;
  if (const auto exit = run.LoadDeployment()) return *exit;
  TServerSession session;
  if (const auto exit = session.Open(run, o.target, o.database)) return *exit;
  TBackupEngine backup;
  TBackupPlan plan;
  if (const auto exit = ChooseFolders(run, o, session, backup, plan)) return *exit;
  if (const auto exit = MeasureDump(run, o, session, plan)) return *exit;
  TJobFolderLocks locks;
  std::string leftovers;
  if (const auto exit = ClaimFolders(run, o, session, plan, locks, leftovers)) return *exit;
  TMadeFiles made;
  if (const auto exit = MakeArchive(run, o, session, backup, plan, made)) return *exit;
  const std::string leftText = made.left.empty() ? "" : "; " + TemporariesLeftText(made.left);
  if (o.verify)
    if (const auto exit = VerifyArchive(run, made, leftText)) return *exit;
  return FinishBackup(run, o, plan, made, leftovers, leftText);
}

}  // namespace

int RunBackup(const TBackupOptions& o, TCliOutput io) {
  TRun run("backup", io, o.outputs);
  return run.Guarded([&] { return RunBackupSteps(run, o); });
}
