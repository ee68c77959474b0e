// krt-archive backup: the backup job of the program, with a lock, a space estimate, a check
// of what it wrote and retention.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "archive_check.h"
#include "archive_format.h"
#include "archive_inspection.h"
#include "backup.h"
#include "backup_outcome.h"
#include "file_stream.h"
#include "free_space.h"
#include "job_files.h"
#include "job_results.h"
#include "lang_store.h"
#include "os/file_operations.h"
#include "platform.h"
#include "run_folders.h"
#include "server_commands.h"
#include "server_run.h"
#include "trace.h"

namespace {

constexpr uint64_t kPageBytes = 8192;

// The product's database version as the first window reads it; empty when it cannot be read.
std::string ReadDatabaseVersion(TDbDataSet& ds) {
  try {
    ds.Close();
    ds.SetCommandText("SELECT * FROM Versions ORDER BY ID DESC");
    ds.Open();
    ds.First();
    std::string v = ds.FieldByName("Version").AsString();
    ds.Close();
    return v;
  } catch (const std::exception& e) {
    Trace("backup", "no database version: " + ErrorTraceText(e));
    ds.Close();
    return {};
  }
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

}  // namespace

int RunBackup(const TBackupOptions& o, TCliOutput io) {
  TRun run("backup", io, o.outputs);
  TRunReport& report = run.Report();
  report.database = o.database;
  report.kind = o.target.dbType == TDbKind::Access ? "access" : "sqlserver";
  report.verified = false;
  if (const auto exit = run.LoadDeployment()) return *exit;
  TDbConnection conn;
  TDbCommand cmd;
  TDbDataSet ds;
  if (const auto exit = ConnectFor(run, conn, o.target, o.database)) return *exit;
  cmd.SetConnection(&conn);
  ds.SetConnection(&conn);
  TBackupEngine backup;
  backup.GetBackupSettings(cmd, ds);
  const std::string version = ReadDatabaseVersion(ds);
  const std::string archive =
      IncludeTrailingPathDelimiter(o.archiveFolder.value_or(backup.backupSettings.archiveFolder));
  const std::string work =
      IncludeTrailingPathDelimiter(o.workFolder.value_or(backup.backupSettings.workingFolder));
  report.archiveFolder = archive;
  report.workFolder = work;
  if (archive.empty())
    return run.Fail(kExitUsage, "the database names no archive folder; give --archive-folder DIR");
  if (work.empty())
    return run.Fail(kExitUsage, "the database names no working folder; give --work-folder DIR");
  if (!IsDirectory(archive)) return run.Fail(kExitFailure, "no such folder: " + archive);
  if (!IsDirectory(work)) return run.Fail(kExitFailure, "no such folder: " + work);

  uint64_t dumpBytes = 0;
  if (o.target.dbType == TDbKind::SqlServer) {
    dumpBytes = DatabaseDataBytes(cmd, o.database).value_or(0);
    try {
      conn.SetDefaultDatabase("master");
    } catch (const std::exception& e) {
      return run.Fail(kExitConnect, std::string("cannot switch to master: ") + e.what());
    }
  } else {
    dumpBytes = FileSize(o.target.accessFile).value_or(0);
    conn.Close();
  }

  TJobFolderLocks locks;
  // A working folder this run cannot write is left unlocked: nothing can be removed there.
  if (const auto exit = LockFolders(
          run, locks, {{archive, "archive folder", true}, {work, "working folder", false}},
          o.lockWait))
    return *exit;
  const std::string leftovers = RemoveLeftovers(locks);
  if (o.target.dbType == TDbKind::SqlServer)
    ReopenRestricted(run, cmd, work, o.target.instance, {o.database});
  if (o.spaceCheck)
    if (const auto problem = BackupSpaceProblem(o, work, archive, dumpBytes))
      return run.Fail(kExitNoSpace, *problem + "; nothing was written");
  if (run.Stopped()) run.EndStopped("nothing was written");
  WaitForFreeArchiveName(archive);

  backup.ctx.dbType = o.target.dbType;
  backup.ctx.accessDB = o.target.accessFile;
  backup.ctx.baseVersion = version;
  backup.ctx.progress = &run.Progress();
  backup.ctx.verifyPageChecksums = o.checksum;
  const TBackupOutcome outcome = backup.MakeBackup(cmd, archive, work, false, o.database);
  const int32_t code = outcome.code;
  const auto files = run.Progress().Files();
  const std::string archivePath = outcome.archive;
  report.jobCode = code;

  if (run.Stopped()) {
    RemoveJobFiles(files);
    if (!archivePath.empty()) DeleteFileIfExists(archivePath);
    run.EndStopped("the unfinished archive and its temporary files were removed");
  }
  if (code != Code(TBackupResult::Ok) && code != Code(TBackupResult::TemporaryFileLeft)) {
    const std::string hint = FullDiskHint({archive, work});
    const auto left = RemoveJobFiles(files);
    return run.Fail(kExitBackupFailed,
                    BackupFailureText(code) + DetailText(outcome.detail) + hint +
                        (left.empty() ? "; the unfinished archive and its temporary files were "
                                        "removed"
                                      : "; " + TemporariesLeftText(left)));
  }
  // The job could not delete a temporary; neither may this run, when the folder refuses it.
  std::vector<std::string> left;
  if (code == Code(TBackupResult::TemporaryFileLeft)) left = RemoveJobFiles(files, archivePath);
  const std::string leftText = left.empty() ? "" : "; " + TemporariesLeftText(left);
  const uint64_t archiveBytes = FileSize(archivePath).value_or(0);
  report.archive = archivePath;
  report.bytes = archiveBytes;

  if (o.verify) {
    const TArchiveCheck check = CheckArchivePayload(archivePath, &run.Progress());
    if (run.Stopped()) {
      DeleteFileIfExists(archivePath);
      run.EndStopped("the new archive was removed before it was verified");
    }
    if (check.exitCode != 0) {
      // Out of the archive pattern, so no list offers it for a restore.
      const std::string damaged = archivePath + ".damaged";
      if (!file_system::ReplaceFile(archivePath, damaged)) {
        // Under its archive name the list would offer it for a restore and retention would count
        // it as a good archive: it goes, since nothing can be restored from it anyway.
        const std::string why = std::strerror(errno);
        const bool removed = DeleteFileIfExists(archivePath) && !FileSize(archivePath);
        if (removed) report.archive.clear();
        return run.Fail(
            kExitVerifyFailed,
            archivePath + " does not read back: " + check.problem + "; renaming it to " + damaged +
                " failed (" + why + "), so it " +
                (removed ? "was removed"
                         : "is still there and could not be removed: do not restore it") +
                "; no archive was removed by retention");
      }
      file_system::SyncFolderOf(damaged);
      return run.Fail(kExitVerifyFailed, archivePath + " does not read back: " + check.problem +
                                             "; kept as " + damaged + ", no archive was removed" +
                                             leftText);
    }
  }
  if (run.Stopped()) {
    DeleteFileIfExists(archivePath);
    run.EndStopped("the new archive was removed; no old archive was removed");
  }
  report.verified = o.verify;

  std::vector<std::string> removed, notRemoved;
  const TRetentionChoice retention = ChooseRetention(
      ArchivesOfDatabase(archive, o.database, o.target.dbType), archivePath, o.policy, Now());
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
  report.retentionRemoved = removed;
  const double seconds = run.JobSeconds();
  std::string line = archivePath + ", " + SizeText(archiveBytes) + ", " + SecondsText(seconds) +
                     ", " + RateText(archiveBytes, seconds) + ", " +
                     (o.verify ? "verified" : "not verified");
  if (!retentionAsked)
    line += ", no retention";
  else if (removed.empty())
    line += ", retention removed nothing";
  else {
    line += ", retention removed " + std::to_string(removed.size()) + ":";
    for (const auto& r : removed) line += " " + r;
  }
  if (!leftovers.empty()) line += ", " + leftovers;
  run.Summary(line);
  if (!notRemoved.empty()) {
    std::string list;
    for (const auto& n : notRemoved) list += " " + n;
    return run.Fail(kExitRetentionFailed, "could not remove old archives:" + list + leftText);
  }
  if (!left.empty()) return run.Fail(kExitTemporaryLeft, TemporariesLeftText(left));
  return run.Succeed();
}
