/*
 * Runs the backup, restore and test-restore commands against SQL Server or an Access file.
 * Dispatch parses the command line into an options struct, and each Run function follows the same
 * path: it opens the target, takes the folders from the options or the database's settings, locks
 * the archive folder, estimates free space and hands the work to TBackup. A TRun per command holds
 * the streams and the progress line, and the files recorded on that line are what the stop and
 * failure paths delete. Stop requests are polled between steps, and each check ends the process
 * after saying what was removed or kept. Retention runs only after a backup that succeeded and,
 * with --verify, read back.
 */
#include "server_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <thread>

#include "archive_check.h"
#include "archive_format.h"
#include "archive_inspection.h"
#include "backup.h"
#include "backup_outcome.h"
#include "cli_options.h"
#include "connection.h"
#include "console_progress.h"
#include "deployment_settings.h"
#include "file_stream.h"
#include "folder_lock.h"
#include "free_space.h"
#include "job_files.h"
#include "lang_store.h"
#include "platform.h"
#include "restore_messages.h"
#include "retention.h"
#include "server_help.h"
#include "server_login.h"
#include "stop_signals.h"
#include "working_state.h"

namespace {

// Language id that LoadEnglishTexts makes current in the text store once the texts are loaded.
constexpr uint32_t kEnglish = 1033;
// Database used when --database is not given; the backup help text names the same default, so the
// two must change together.
constexpr const char* kDefaultDatabase = "vindle";
// SQL Server reports sys.master_files sizes in 8 KiB pages, so a page count times this gives
// bytes: 1280 pages make 10,485,760 bytes.
constexpr uint64_t kPageBytes = 8192;
// Below this a failed write is put down to a full disk.
constexpr uint64_t kFullDiskBytes = 256 * 1024;

using Clock = std::chrono::steady_clock;

// Steady clock, so a change of the wall clock during a run does not skew the reported duration or
// rate.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One decimal place: 12.345 seconds becomes "12.3 s".
std::string SecondsText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  return buf;
}

// The duration is floored at 1 ms so a run measured at zero seconds does not divide by zero;
// 50,000,000 bytes over 4 s gives SizeText(12,500,000) + "/s".
std::string RateText(uint64_t bytes, double seconds) {
  return SizeText(static_cast<uint64_t>(bytes / (seconds > 0.001 ? seconds : 0.001))) + "/s";
}

// False both when stat fails and when the path is not a directory.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Nullopt for a missing path and for anything that is not a regular file, which is why callers
// also use it as a test that a file exists.
std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// Keeps the trailing slash so a file name can be appended directly: "/srv/arch/x.kbk" gives
// "/srv/arch/", and a bare name gives "./".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

// The part after the last slash, or the whole path when it has none.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares device ids; false when either stat fails, so the space checks then treat the two
// folders as separate disks and check each one on its own.
bool SameDisk(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// A failed load is not fatal: the language is set either way and the run goes on with whatever
// texts were read.
void LoadEnglishTexts() {
  TLangStore& store = LangStore();
  try {
    store.LoadFromRes(4000);
  } catch (const std::exception&) {
    // What was read stays usable; a missing text shows its number.
  }
  store.CurrentLCID = kEnglish;
}

// Removes the files a job named and left behind; keep is spared.
void RemoveJobFiles(const std::vector<std::string>& files, const std::string& keep = {}) {
  // Keep is compared as an exact string, so it must be spelled the same way as the recorded file
  // name.
  for (const auto& f : files)
    if (f != keep) DeleteFileIfExists(f);
}

// The words a failed write gets when the disk of one of the folders is full.
std::string FullDiskHint(const std::vector<std::string>& folders) {
  // Reports only the first folder found below kFullDiskBytes; a folder whose free space cannot be
  // read is passed over, and the result is empty when no folder qualifies.
  for (const auto& folder : folders) {
    const auto free = FreeBytes(folder);
    if (free && *free < kFullDiskBytes)
      return " (the disk holding " + folder + " is full: " + SizeText(*free) + " free)";
  }
  return {};
}

// Everything a command shares: its streams, its progress line and the signal checks.
class TRun {
 public:
  // Whether a progress line is drawn at all is left to TConsoleProgress::ShouldShow, given the
  // --quiet choice.
  TRun(const std::string& command, TCliOutput io, bool quiet)
      : command_(command), io_(io), progress_(TConsoleProgress::ShouldShow(quiet)) {}

  TConsoleProgress& Progress() { return progress_; }
  // Finishes the progress line first so the message starts on a line of its own, and returns the
  // code so a caller can write "return run.Fail(...)".
  int Fail(int code, const std::string& message) {
    progress_.Finish();
    io_.err << "krt-archive " << command_ << ": " << message << "\n";
    return code;
  }
  void Warn(const std::string& message) {
    progress_.Finish();
    io_.err << "krt-archive " << command_ << ": warning: " << message << "\n";
  }
  // The summary goes to stdout and is flushed at once, because a later Fail or stop may end the
  // run with more output.
  void Summary(const std::string& line) {
    progress_.Finish();
    io_.out << command_ << ": " << line << "\n";
    io_.out.flush();
  }
  // Any nonzero signal number counts as a stop request.
  bool Stopped() const { return StopSignal() != 0; }
  // Says what the signal changed and ends the process by it.
  [[noreturn]] void EndStopped(const std::string& whatHappened) {
    // Both streams are flushed here because EndByStopSignal does not return to any caller that
    // could flush them.
    progress_.Finish();
    io_.err << "krt-archive " << command_ << ": stopped by " << StopSignalName(StopSignal()) << "; "
            << whatHappened << "\n";
    io_.err.flush();
    io_.out.flush();
    EndByStopSignal();
  }

 private:
  std::string command_;
  TCliOutput io_;
  TConsoleProgress progress_;
};

// Exactly one of --server and --access must be given; when accessAllowed is false, --access is not
// read at all, so only --server counts. --password-file is accepted only together with a non-empty
// --login.
TDatabaseTarget TargetFrom(const TParsedArgs& a, bool accessAllowed) {
  TDatabaseTarget t;
  const auto server = a.Value("--server");
  const auto access = accessAllowed ? a.Value("--access") : std::nullopt;
  if (server && access) throw TUsageError("give either --server or --access, not both");
  if (!server && !access)
    throw TUsageError(accessAllowed ? "give --server INSTANCE or --access FILE"
                                    : "give --server INSTANCE");
  if (server) {
    if (server->empty()) throw TUsageError("--server needs an instance");
    t.dbType = kDbTypeSqlServer;
    t.instance = *server;
  } else {
    if (access->empty()) throw TUsageError("--access needs a file");
    t.dbType = kDbTypeAccess;
    t.accessFile = *access;
  }
  t.login = a.Value("--login");
  t.passwordFile = a.Value("--password-file");
  if (t.passwordFile && !t.login) throw TUsageError("--password-file belongs to --login");
  if (t.login && t.login->empty()) throw TUsageError("--login needs a user name");
  return t;
}

// Seconds to wait for the folder lock: 0 when the option is absent, and ParseCount limits a given
// value to 0 through 86400.
int LockWait(const TParsedArgs& a) {
  const auto v = a.Value("--lock-wait");
  return v ? static_cast<int>(ParseCount("--lock-wait", *v, 0, 86400)) : 0;
}

// The product's database version as the first window reads it; empty when it cannot be read.
std::string ReadDatabaseVersion(TDbDataSet& ds) {
  // Takes the Version field of the row with the highest ID. Any exception yields an empty string
  // after closing the data set, so a database without a readable Versions table still backs up.
  try {
    ds.Close();
    ds.SetCommandText("SELECT * FROM Versions ORDER BY ID DESC");
    ds.Open();
    ds.First();
    std::string v = ds.FieldByName("Version").AsString();
    ds.Close();
    return v;
  } catch (const std::exception&) {
    ds.Close();
    return {};
  }
}

// Size of the database's data files as the server reports them; nullopt when not known.
std::optional<uint64_t> DatabaseDataBytes(TDbCommand& cmd, const std::string& database) {
  // Sums the pages of the database's data files only (type 0 leaves out the log). An unknown name
  // makes DB_ID NULL and the sum NULL, which ends as nullopt, as does any exception.
  try {
    cmd.SetCommandText(
        "SELECT SUM(CAST(size AS BIGINT)) AS pages FROM sys.master_files WHERE database_id = "
        "DB_ID(" +
        QuoteString(database) + ") AND type = 0");
    const auto rows = cmd.Execute();
    if (!rows || rows->rows.empty() || !rows->rows[0].at(0)) return std::nullopt;
    return std::stoull(*rows->rows[0][0]) * kPageBytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// ---- backup ----

struct TBackupOptions {
  // Where and how to connect, as TargetFrom built it from --server or --access.
  TDatabaseTarget target;
  std::string database = kDefaultDatabase;
  // When unset, RunBackup takes the folders from the database's backup settings.
  std::optional<std::string> workFolder, archiveFolder;
  bool verify = false;
  bool quiet = false;
  // True unless --no-space-check was given; it gates BackupSpaceProblem.
  bool spaceCheck = true;
  // Built from --keep and --keep-days; with neither, no old archive is removed.
  TRetentionPolicy policy;
  // Seconds the folder lock may wait, from LockWait.
  int lockWait = 0;
};

// Archive names go by the second: a run that follows another within the same second (the
// lock lets it in as soon as the first ends) would replace the first one's archive. Waits
// until the name of the current second is free.
void WaitForFreeArchiveName(const std::string& archiveFolder) {
  // At most 50 tries 100 ms apart, about 5 s; when the name is still taken after that, the
  // function returns without error and the backup goes ahead.
  for (int tries = 0; tries < 50; ++tries) {
    if (!FileSize(archiveFolder + ArchiveFileName(TimestampText(Now())))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The archive a backup job wrote: its unfinished name without ".part".
std::string ArchiveOfJobFiles(const std::vector<std::string>& files) {
  // The first recorded name ending in ".part", without that suffix; names of 5 characters or fewer
  // are skipped, and the result is empty when no name matches.
  for (const auto& f : files)
    if (f.size() > 5 && f.compare(f.size() - 5, 5, ".part") == 0) return f.substr(0, f.size() - 5);
  return {};
}

// Nullopt means the space is enough or nothing could be estimated. Example: dump 400 MB and newest
// earlier archive 100 MB give an archive estimate of 110 MB; on one disk the check asks for
// max(510, 220) = 510 MB, on two disks 400 MB in the work folder and 220 MB in the archive folder.
std::optional<std::string> BackupSpaceProblem(const TBackupOptions& o, const std::string& work,
                                              const std::string& archive, uint64_t dumpBytes) {
  // The archive is about the size of the newest one of this database; without one, the dump
  // may not compress at all.
  uint64_t archiveBytes = dumpBytes;
  const auto previous = ArchivesOfDatabase(archive, o.database, o.target.dbType);
  const TArchiveEntry* newest = nullptr;
  for (const auto& a : previous)
    if (!newest || a.date > newest->date) newest = &a;
  // The newest archive by date, plus a tenth as margin.
  if (newest) archiveBytes = newest->size + newest->size / 10;
  // With neither a measured dump nor an earlier archive there is nothing to estimate, so the check
  // passes.
  if (dumpBytes == 0 && archiveBytes == 0) return std::nullopt;
  // The dump goes once it is compressed; the compressed and the encrypted copy, then the
  // encrypted copy and the archive, are on the disk together.
  const std::string dumpText = "dump " + SizeText(dumpBytes);
  const std::string archiveText = "archive " + SizeText(archiveBytes) + " twice while written";
  if (SameDisk(work, archive)) {
    // The larger of the two phases described above, since only one of them is on the disk at a
    // time.
    const uint64_t peak = std::max(dumpBytes + archiveBytes, 2 * archiveBytes);
    return CheckFreeSpace({{archive, peak, dumpText + ", " + archiveText + ", estimated"}});
  }
  return CheckFreeSpace({{work, dumpBytes, dumpText + ", estimated"},
                         {archive, 2 * archiveBytes, archiveText + ", estimated"}});
}

// The settings and version are read while connected to the database itself. After that, a SQL
// Server connection moves to master and an Access connection is closed, and only then is the
// folder lock taken. A nonzero job code other than 10 removes every file the job recorded; code 10
// keeps the archive and only warns.
int RunBackup(const TBackupOptions& o, TCliOutput io) {
  TRun run("backup", io, o.quiet);
  const auto started = Clock::now();
  TDbConnection conn;
  TDbCommand cmd;
  TDbDataSet ds;
  try {
    OpenTarget(conn, o.target, o.database);
  } catch (const TConnectError& e) {
    return run.Fail(kExitConnect, e.what());
  }
  cmd.SetConnection(&conn);
  ds.SetConnection(&conn);
  TBackup backup;
  backup.GetBackupSettings(cmd, ds);
  const std::string version = ReadDatabaseVersion(ds);
  const std::string archive =
      IncludeTrailingPathDelimiter(o.archiveFolder.value_or(backup.bckset.folder));
  const std::string work =
      IncludeTrailingPathDelimiter(o.workFolder.value_or(backup.bckset.roboczy));
  if (archive.empty())
    return run.Fail(kExitUsage, "the database names no archive folder; give --archive-folder DIR");
  if (work.empty())
    return run.Fail(kExitUsage, "the database names no working folder; give --work-folder DIR");
  if (!IsDirectory(archive)) return run.Fail(kExitFailure, "no such folder: " + archive);
  if (!IsDirectory(work)) return run.Fail(kExitFailure, "no such folder: " + work);

  // Stays 0 when the size cannot be read; BackupSpaceProblem then sizes the dump from the newest
  // earlier archive, or skips the check.
  uint64_t dumpBytes = 0;
  if (o.target.dbType == kDbTypeSqlServer) {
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

  // Busy separates another run holding the folder, reported with its own exit code, from any other
  // lock failure.
  TFolderLock lock;
  if (!lock.Acquire(archive, o.lockWait))
    return run.Fail(lock.Busy() ? kExitFolderBusy : kExitFailure, lock.Error());
  if (o.spaceCheck)
    if (const auto problem = BackupSpaceProblem(o, work, archive, dumpBytes))
      return run.Fail(kExitNoSpace, *problem + "; nothing was written");
  // Last point at which a stop leaves no file behind at all.
  if (run.Stopped()) run.EndStopped("nothing was written");
  WaitForFreeArchiveName(archive);

  backup.ctx.dbType = o.target.dbType;
  backup.ctx.accessDB = o.target.accessFile;
  backup.ctx.baseVersion = version;
  backup.ctx.progress = &run.Progress();
  const int32_t code = backup.MakeBackup(cmd, archive, work, false, o.database);
  // The files the job recorded on the progress line; the archive path is derived from its ".part"
  // name, so it is empty when the job recorded none.
  const auto files = run.Progress().Files();
  const std::string archivePath = ArchiveOfJobFiles(files);

  // A stop seen after the job removes the finished archive as well as the temporaries, so a
  // stopped run leaves no archive.
  if (run.Stopped()) {
    RemoveJobFiles(files);
    DeleteFileIfExists(archivePath);
    run.EndStopped("the unfinished archive and its temporary files were removed");
  }
  if (code != 0 && code != 10) {
    // The hint is taken before the job files are deleted, while the disk still shows the space
    // they use.
    const std::string hint = FullDiskHint({archive, work});
    RemoveJobFiles(files);
    return run.Fail(kExitBackupFailed, BackupFailureText(code) + hint +
                                           "; the unfinished archive and its temporary files "
                                           "were removed");
  }
  // Code 10 keeps the archive, removes the other recorded files and goes on to verification and
  // retention.
  if (code == 10) {
    RemoveJobFiles(files, archivePath);
    run.Warn(BackupFailureText(code));
  }
  // Zero when the archive cannot be found as a regular file; it only feeds the summary.
  const uint64_t archiveBytes = FileSize(archivePath).value_or(0);

  if (o.verify) {
    // The check reads the archive's payload and reports on the same progress line.
    const TArchiveCheck check = CheckArchivePayload(archivePath, &run.Progress());
    if (run.Stopped()) {
      DeleteFileIfExists(archivePath);
      run.EndStopped("the new archive was removed before it was verified");
    }
    if (check.exitCode != 0) {
      // Out of the archive pattern, so no list offers it for a restore.
      const std::string damaged = archivePath + ".damaged";
      RenameReplacing(archivePath, damaged);
      return run.Fail(kExitVerifyFailed, archivePath + " does not read back: " + check.problem +
                                             "; kept as " + damaged + ", no archive was removed");
    }
  }
  // Last stop check before any old archive is deleted; the new archive is removed even if it was
  // verified.
  if (run.Stopped()) {
    DeleteFileIfExists(archivePath);
    run.EndStopped("the new archive was removed; no old archive was removed");
  }

  std::vector<std::string> removed, notRemoved;
  // Candidates are the archives of this database and kind in the archive folder; the new archive's
  // path is passed so the policy can tell it apart from the old ones.
  for (const auto& old :
       ArchivesBeyondPolicy(ArchivesOfDatabase(archive, o.database, o.target.dbType), archivePath,
                            o.policy, Now())) {
    // An archive counts as removed only when the delete reports success and the file no longer
    // stats as a regular file.
    if (DeleteFileIfExists(old.path) && !FileSize(old.path))
      removed.push_back(FileNameOf(old.path));
    else
      notRemoved.push_back(old.path);
  }
  const double seconds = SecondsSince(started);
  std::string line = archivePath + ", " + SizeText(archiveBytes) + ", " + SecondsText(seconds) +
                     ", " + RateText(archiveBytes, seconds) + ", " +
                     (o.verify ? "verified" : "not verified");
  if (!o.policy.keepCount && !o.policy.keepDays)
    line += ", no retention";
  else if (removed.empty())
    line += ", retention removed nothing";
  else {
    line += ", retention removed " + std::to_string(removed.size()) + ":";
    for (const auto& r : removed) line += " " + r;
  }
  run.Summary(line);
  // The summary is printed first, so the new archive is reported even when the run then exits with
  // the retention failure code.
  if (!notRemoved.empty()) {
    std::string list;
    for (const auto& n : notRemoved) list += " " + n;
    return run.Fail(kExitRetentionFailed, "could not remove old archives:" + list);
  }
  return kExitOk;
}

// ---- restore and test-restore ----

struct TRestoreOptions {
  // Path of the archive file, the one positional argument.
  std::string archive;
  TDatabaseTarget target;
  // --as: the database name to restore into instead of the one in the header; Dispatch allows it
  // only with --server.
  std::optional<std::string> as;
  std::optional<std::string> workFolder;
  bool quiet = false;
  // True unless --no-space-check was given.
  bool spaceCheck = true;
  int lockWait = 0;
};

// The working folder: the option, or the settings of the database (SQL Server: the one named;
// Access: the file), as the first window reads them.
std::string RestoreWorkFolder(const TRestoreOptions& o, TDbConnection& conn, TDbCommand& cmd,
                              TDbDataSet& ds, const std::string& database) {
  // An explicit --work-folder is used as given, without touching the database. Otherwise errors
  // while switching or reading settings are swallowed, so the result can be empty and the caller
  // must check it; a SQL Server connection is always moved back to master.
  if (o.workFolder) return IncludeTrailingPathDelimiter(*o.workFolder);
  TBackup settings;
  try {
    if (o.target.dbType == kDbTypeSqlServer) conn.SetDefaultDatabase(database);
    settings.GetBackupSettings(cmd, ds);
  } catch (const std::exception&) {
  }
  try {
    if (o.target.dbType == kDbTypeSqlServer) conn.SetDefaultDatabase("master");
  } catch (const std::exception&) {
  }
  return IncludeTrailingPathDelimiter(settings.bckset.roboczy);
}

// Nullopt when the archive size cannot be read or the space is enough. Example: a 300 MB archive
// asks for 900 MB on a shared disk, or for 600 MB beside the archive and 300 MB in the work
// folder.
std::optional<std::string> RestoreSpaceProblem(const std::string& archivePath,
                                               const std::string& work) {
  const auto size = FileSize(archivePath);
  if (!size) return std::nullopt;
  const std::string folder = FolderOf(archivePath);
  // The payload is copied out and decrypted beside the archive; the dump is at least as large.
  const std::string copies = "two copies of the payload " + SizeText(*size);
  if (SameDisk(folder, work))
    return CheckFreeSpace({{folder, 3 * *size, copies + " and the dump, at least"}});
  return CheckFreeSpace(
      {{folder, 2 * *size, copies}, {work, *size, "the dump, at least " + SizeText(*size)}});
}

// Product sessions on the server; the restore refuses while there are any.
int32_t ProductUsers(TDbConnection& conn) {
  // Builds a throwaway TWorkingState over the caller's connection so getConnUsersCount can run its
  // queries on it.
  TWorkingState w;
  w.dbType = kDbTypeSqlServer;
  w.ADOCommand1.SetConnection(&conn);
  w.ADODataSet1.SetConnection(&conn);
  return getConnUsersCount(w);
}

// Result of the restore job, with the temporaries gone unless it succeeded.
struct TRestoreRun {
  int32_t code = 0;
  // Whether a stop request had been seen when the job returned.
  bool stopped = false;
};

// Any nonzero code, 10 included, removes the recorded temporaries. The file list is then
// forgotten, so no later cleanup on this progress line deletes them again.
TRestoreRun RunRestoreJob(TRun& run, TBackup& backup, TDbCommand& cmd, TDbDataSet& ds,
                          const std::string& archivePath) {
  backup.ctx.progress = &run.Progress();
  TRestoreRun r;
  r.code = backup.ReBackup(cmd, ds, archivePath, true);
  r.stopped = run.Stopped();
  if (r.code != 0) RemoveJobFiles(run.Progress().Files());
  run.Progress().ForgetFiles();
  return r;
}

// The header is checked before any connection is made, and a SQL Server connection opens on
// master. A stop seen after the server step does not undo a restore that succeeded: the summary
// only notes it.
int RunRestore(const TRestoreOptions& o, TCliOutput io) {
  TRun run("restore", io, o.quiet);
  const auto started = Clock::now();
  TFileInfo fi;
  TArchiveHeader raw;
  if (InspectArchive(o.archive, fi, raw) != 0 || !HasArchiveMagic(raw))
    return run.Fail(kExitUnreadable, o.archive + ": not an archive");
  // The target database comes from --as, otherwise from the archive header.
  const std::string database = o.as.value_or(fi.db_name);

  TDbConnection conn;
  TDbCommand cmd;
  TDbDataSet ds;
  try {
    OpenTarget(conn, o.target, o.target.dbType == kDbTypeSqlServer ? "master" : "");
  } catch (const TConnectError& e) {
    return run.Fail(kExitConnect, e.what());
  }
  cmd.SetConnection(&conn);
  ds.SetConnection(&conn);
  if (o.target.dbType == kDbTypeSqlServer) {
    const int32_t users = ProductUsers(conn);
    // The message is two texts from the text store with the number of connected users between
    // them.
    if (users > 0)
      return run.Fail(kExitUsersConnected, LangStore().Text(404386358) + std::to_string(users) +
                                               "; " + LangStore().Text(837971285));
  }
  const std::string work = RestoreWorkFolder(o, conn, cmd, ds, database);
  if (work.empty())
    return run.Fail(kExitUsage, "the database names no working folder; give --work-folder DIR");
  if (!IsDirectory(work)) return run.Fail(kExitFailure, "no such folder: " + work);
  // An Access connection is closed once the work folder has been read.
  if (o.target.dbType == kDbTypeAccess) conn.Close();

  TFolderLock lock;
  // The lock is taken on the folder that holds the archive.
  if (!lock.Acquire(FolderOf(o.archive), o.lockWait))
    return run.Fail(lock.Busy() ? kExitFolderBusy : kExitFailure, lock.Error());
  if (o.spaceCheck)
    if (const auto problem = RestoreSpaceProblem(o.archive, work))
      return run.Fail(kExitNoSpace, *problem + "; nothing was written");
  if (run.Stopped()) run.EndStopped("nothing was changed");

  TBackup backup;
  backup.bckset.roboczy = work;
  backup.ctx.dbType = o.target.dbType;
  backup.ctx.accessDB = o.target.accessFile;
  backup.ctx.setRestrictedUser = true;
  backup.ctx.bakSave = false;
  backup.restoreAs = o.as.value_or("");
  const TRestoreRun r = RunRestoreJob(run, backup, cmd, ds, o.archive);
  // A stopped run that failed ends as stopped; one that succeeded, or ended with code 10, goes on
  // to the summary.
  if (r.stopped && r.code != 0 && r.code != 10)
    run.EndStopped(RestoreOutcomeText(r.code, backup.aftermath) +
                   "; the temporary files were removed");
  if (r.code != 0 && r.code != 10)
    return run.Fail(kExitRestoreFailed, RestoreOutcomeText(r.code, backup.aftermath));
  const double seconds = SecondsSince(started);
  // The rate is worked out from the archive file's size, not from the size of the restored
  // database.
  const uint64_t bytes = FileSize(o.archive).value_or(0);
  const std::string into = o.target.dbType == kDbTypeSqlServer
                               ? "database " + database + " on " + o.target.instance
                               : o.target.accessFile;
  run.Summary(o.archive + " restored into " + into + ", " + SizeText(bytes) + ", " +
              SecondsText(seconds) + ", " + RateText(bytes, seconds) +
              (r.code == 10 ? " (error code 10)" : "") +
              (r.stopped ? ", finished before the stop request was honoured" : ""));
  return kExitOk;
}

// A database name nobody else uses: the archive's database, the moment and this process.
std::string ScratchDatabaseName(const std::string& database) {
  // Characters other than letters, digits and '_' become '_' and the base is cut to 60 characters;
  // then come the timestamp with '-' turned into '_' and the process id, e.g. "firma-1" gives
  // "krt_test_restore_firma_1_<time>_4321".
  std::string base;
  for (char c : database)
    base += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  if (base.size() > 60) base.resize(60);
  std::string ts = TimestampText(Now());
  for (char& c : ts)
    if (c == '-') c = '_';
  return "krt_test_restore_" + base + "_" + ts + "_" + std::to_string(::getpid());
}

// DB_ID is NULL for an unknown name, which reads as a missing first value; exceptions reach the
// caller.
bool DatabaseExists(TDbCommand& cmd, const std::string& name) {
  cmd.SetCommandText("SELECT DB_ID(" + QuoteString(name) + ") AS id");
  const auto rows = cmd.Execute();
  return rows && !rows->rows.empty() && rows->rows[0].at(0).has_value();
}

// Drops the scratch database if it exists; the text says what went wrong, empty when fine.
std::string DropScratch(TDbConnection& conn, TDbCommand& cmd, const std::string& name) {
  // Switches to master first, since SQL Server refuses to drop the database the connection is
  // using. A missing database is fine, and the check after the drop catches one that survived it.
  try {
    conn.SetDefaultDatabase("master");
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
std::string CheckScratch(TDbConnection& conn, TDbCommand& cmd, TDbDataSet& ds,
                         const std::string& name, std::string& details) {
  // The settings count shows as "?" when it cannot be read, but an empty Versions table is a
  // failure. Details are filled in only on success, and any exception becomes the returned
  // problem.
  try {
    conn.SetDefaultDatabase(name);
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

// SQL Server only, since TargetFrom is called with --access refused. The work folder comes from
// the settings of the archive's own database, and an existing database of the scratch name stops
// the run. Once the job has run, the scratch database is dropped whatever the outcome. A stop is
// reported before a restore failure, then a failed read-back, then a failed drop.
int RunTestRestore(const TRestoreOptions& o, TCliOutput io) {
  TRun run("test-restore", io, o.quiet);
  const auto started = Clock::now();
  TFileInfo fi;
  TArchiveHeader raw;
  if (InspectArchive(o.archive, fi, raw) != 0 || !HasArchiveMagic(raw))
    return run.Fail(kExitUnreadable, o.archive + ": not an archive");
  const std::string scratch = ScratchDatabaseName(fi.db_name);

  TDbConnection conn;
  TDbCommand cmd;
  TDbDataSet ds;
  try {
    OpenTarget(conn, o.target, "master");
  } catch (const TConnectError& e) {
    return run.Fail(kExitConnect, e.what());
  }
  cmd.SetConnection(&conn);
  ds.SetConnection(&conn);
  const std::string work = RestoreWorkFolder(o, conn, cmd, ds, fi.db_name);
  if (work.empty())
    return run.Fail(kExitUsage, "the database names no working folder; give --work-folder DIR");
  if (!IsDirectory(work)) return run.Fail(kExitFailure, "no such folder: " + work);
  try {
    if (DatabaseExists(cmd, scratch))
      return run.Fail(kExitFailure, "a database named " + scratch + " exists already");
  } catch (const std::exception& e) {
    return run.Fail(kExitConnect, e.what());
  }

  TFolderLock lock;
  if (!lock.Acquire(FolderOf(o.archive), o.lockWait))
    return run.Fail(lock.Busy() ? kExitFolderBusy : kExitFailure, lock.Error());
  if (o.spaceCheck)
    if (const auto problem = RestoreSpaceProblem(o.archive, work))
      return run.Fail(kExitNoSpace, *problem + "; nothing was written");
  if (run.Stopped()) run.EndStopped("nothing was changed");

  TBackup backup;
  backup.bckset.roboczy = work;
  backup.ctx.dbType = kDbTypeSqlServer;
  // Nobody else knows the scratch database; switching its access mode would only add steps.
  backup.ctx.setRestrictedUser = false;
  backup.ctx.bakSave = false;
  backup.restoreAs = scratch;
  const TRestoreRun r = RunRestoreJob(run, backup, cmd, ds, o.archive);
  std::string details, problem;
  // The restored database is opened and read only when the restore ended with 0 or 10.
  if (r.code == 0 || r.code == 10) problem = CheckScratch(conn, cmd, ds, scratch, details);
  const std::string dropProblem = DropScratch(conn, cmd, scratch);
  const std::string dropText =
      dropProblem.empty()
          ? "the scratch database " + scratch + " was dropped"
          : "the scratch database " + scratch + " could not be dropped: " + dropProblem;
  if (r.stopped) run.EndStopped(dropText);
  if (r.code != 0 && r.code != 10)
    return run.Fail(kExitRestoreFailed,
                    RestoreOutcomeText(r.code, backup.aftermath) + "; " + dropText);
  if (!problem.empty())
    return run.Fail(kExitCheckFailed,
                    "the restored database does not read: " + problem + "; " + dropText);
  if (!dropProblem.empty()) return run.Fail(kExitFailure, dropText);
  const double seconds = SecondsSince(started);
  run.Summary(o.archive + " restores: database " + fi.db_name + " as " + scratch + ", " + details +
              ", dropped again, " + SecondsText(seconds));
  return kExitOk;
}

// ---- command lines ----

std::string HelpText(const char* text) {
  // Only the first %COMMON% mark is replaced, with the common options followed by the login text;
  // a text without the mark is returned unchanged.
  std::string out = text;
  const std::string mark = "%COMMON%";
  const size_t at = out.find(mark);
  if (at != std::string::npos)
    out.replace(at, mark.size(), std::string(kCommonRunHelp) + "\n" + kLoginHelp);
  return out;
}

// The bool of each entry says whether the option takes a value: --server needs an instance, while
// --verify is a plain flag.
const std::vector<TOptionSpec> kBackupOptions = {
    {"--server", true},         {"--access", true},        {"--database", true},
    {"--login", true},          {"--password-file", true}, {"--work-folder", true},
    {"--archive-folder", true}, {"--verify", false},       {"--keep", true},
    {"--keep-days", true},      {"--quiet", false},        {"--lock-wait", true},
    {"--no-space-check", false}};
const std::vector<TOptionSpec> kRestoreOptions = {
    {"--server", true},        {"--access", true},    {"--login", true},
    {"--password-file", true}, {"--as", true},        {"--work-folder", true},
    {"--quiet", false},        {"--lock-wait", true}, {"--no-space-check", false}};
// No --access and no --as: a test restore always goes to a new SQL Server database.
const std::vector<TOptionSpec> kTestRestoreOptions = {
    {"--server", true}, {"--login", true},     {"--password-file", true},  {"--work-folder", true},
    {"--quiet", false}, {"--lock-wait", true}, {"--no-space-check", false}};

// 1 to 128 characters, with any byte below 0x20 refused; bytes from 0x80 up pass, because the
// comparison is on unsigned values.
bool AcceptableName(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// Arguments are parsed from argv[2] on. Any command other than "backup" and "test-restore" takes
// the restore path, with the restore options and help.
int Dispatch(const std::string& command, int argc, char** argv, TCliOutput io) {
  if (command == "backup") {
    const TParsedArgs a = ParseArgs(argc, argv, 2, kBackupOptions);
    if (a.help) {
      io.out << HelpText(kBackupHelp);
      return kExitOk;
    }
    if (!a.positional.empty()) throw TUsageError("backup takes no file arguments");
    TBackupOptions o;
    o.target = TargetFrom(a, true);
    o.database = a.Value("--database").value_or(kDefaultDatabase);
    if (!AcceptableName(o.database))
      throw TUsageError("--database must be 1 to 128 characters without control characters");
    o.workFolder = a.Value("--work-folder");
    o.archiveFolder = a.Value("--archive-folder");
    o.verify = a.Flag("--verify");
    o.quiet = a.Flag("--quiet");
    o.spaceCheck = !a.Flag("--no-space-check");
    // ParseCount limits --keep and --keep-days to 1 through 100000.
    if (const auto k = a.Value("--keep"))
      o.policy.keepCount = static_cast<int>(ParseCount("--keep", *k, 1, 100000));
    if (const auto d = a.Value("--keep-days"))
      o.policy.keepDays = static_cast<int>(ParseCount("--keep-days", *d, 1, 100000));
    o.lockWait = LockWait(a);
    return RunBackup(o, io);
  }
  const bool test = command == "test-restore";
  const TParsedArgs a = ParseArgs(argc, argv, 2, test ? kTestRestoreOptions : kRestoreOptions);
  if (a.help) {
    io.out << HelpText(test ? kTestRestoreHelp : kRestoreHelp);
    return kExitOk;
  }
  if (a.positional.size() != 1) throw TUsageError(command + " takes one archive");
  TRestoreOptions o;
  o.archive = a.positional[0];
  // Access is allowed for restore but not for test-restore.
  o.target = TargetFrom(a, !test);
  o.as = a.Value("--as");
  if (o.as && !AcceptableName(*o.as))
    throw TUsageError("--as must be 1 to 128 characters without control characters");
  // Checked after TargetFrom, because the target kind is known only then.
  if (o.as && o.target.dbType != kDbTypeSqlServer)
    throw TUsageError("--as names a database on a SQL Server; an Access file is replaced whole");
  o.workFolder = a.Value("--work-folder");
  o.quiet = a.Flag("--quiet");
  o.spaceCheck = !a.Flag("--no-space-check");
  o.lockWait = LockWait(a);
  return test ? RunTestRestore(o, io) : RunRestore(o, io);
}

}  // namespace

// The three commands Dispatch handles.
bool IsServerCommand(const std::string& command) {
  return command == "backup" || command == "restore" || command == "test-restore";
}

// The stop-signal watch starts before anything else so a stop is seen from the first step on. A
// failure to read the deployment settings ends the run with the general failure code, and a usage
// error prints its message followed by the command's full help.
int RunServerCommand(int argc, char** argv, TCliOutput io) {
  const std::string command = argv[1];
  StartStopSignalWatch();
  try {
    Deployment();
  } catch (const std::exception& e) {
    io.err << "krt-archive " << command << ": cannot read the deployment settings: " << e.what()
           << "\n";
    return kExitFailure;
  }
  LoadEnglishTexts();
  try {
    return Dispatch(command, argc, argv, io);
  } catch (const TUsageError& e) {
    io.err << "krt-archive " << command << ": " << e.what() << "\n\n"
           << HelpText(command == "backup"    ? kBackupHelp
                       : command == "restore" ? kRestoreHelp
                                              : kTestRestoreHelp);
    return kExitUsage;
  }
}
