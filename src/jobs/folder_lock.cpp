/*
 * Keeps jobs apart through a lock file in each folder. TFolderLock opens or creates that file and
 * retries an OS lock every 200 ms until it gets it, a stop is requested or the deadline passes;
 * when the handle is writable it then writes its process id and program into the file.
 * TJobFolderLocks locks a set of folders in the order of their file keys under one shared deadline
 * and skips optional folders it cannot use. On any other refusal it drops every lock it took and
 * reports which folder refused and who holds it.
 */
#include "jobs/folder_lock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/os/process.h"
#include "common/os/stop_requests.h"
#include "common/platform.h"
#include "jobs/leftover_files.h"

namespace fsys = file_system;

namespace {

// What the holder wrote: "<pid> <program>".
TLockHolder ReadHolder(fsys::TNativeFile file) {
  char buf[128] = {};
  const int64_t n = fsys::ReadAt(file, 0, buf, sizeof buf - 1);
  TLockHolder holder;
  if (n <= 0) return holder;
  const std::string text(buf, static_cast<size_t>(n));
  // digits is the length of the leading digit run: "1234 app" gives 4. Only 1 to 9 digits are
  // parsed, so text starting with a non-digit, or made only of digits (npos), leaves the pid
  // unset.
  const size_t digits = text.find_first_not_of("0123456789");
  if (digits > 0 && digits <= 9) holder.pid = std::stol(text.substr(0, digits));
  if (digits != std::string::npos && text[digits] == ' ') {
    const size_t end = text.find_first_of("\n\r", digits + 1);
    // The program runs to the first line break or the end: in "1234 app\n", end is 8, so 8-4-1 = 3
    // characters give "app".
    holder.program = text.substr(digits + 1, end == std::string::npos ? end : end - digits - 1);
  }
  return holder;
}

}  // namespace

// A steady clock, so deadlines do not move when the wall clock is changed.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TLockOutcome TFolderLock::Acquire(const std::string& folder, const std::string& program,
                                  double deadline) {
  // Releasing first means a reused object never keeps its earlier handle.
  Release();
  folder_ = folder;
  holder_ = {};
  error_.clear();
  const std::string path = IncludeTrailingPathDelimiter(folder) + kFolderLockName;
  bool writable = true;
  // Readable by all whatever the umask: the program and krt-archive may run as different users,
  // and a lock only works when every one of them can open it. It holds no secret.
  fsys::TNativeFile file = fsys::CreateExclusive(path, fsys::TNewFileAccess::ReadableByAll);
  if (file == fsys::kNoFile && fsys::LastErrorIsNameTaken())
    file = fsys::OpenExistingForWriting(path);
  // This also catches a failed open of an existing file, after which a read-only handle is tried.
  if (file == fsys::kNoFile && fsys::LastErrorIsFolderRefusal()) {
    // A lock file made by another user, or on a read-only medium, still locks: the lock needs
    // no write access.
    writable = false;
    file = fsys::OpenForReading(path, fsys::TLinks::Refuse);
  }
  if (file == fsys::kNoFile) {
    error_ = "cannot open the lock file " + path + ": " + fsys::LastErrorText();
    return TLockOutcome::Unavailable;
  }
  for (;;) {
    // TryLock does not wait; only Locked ends the loop, and Failed gives up at once.
    const fsys::TLockResult locked = fsys::TryLock(file);
    if (locked == fsys::TLockResult::Locked) break;
    if (locked == fsys::TLockResult::Failed) {
      error_ = "cannot lock " + path + ": " + fsys::LastErrorText();
      fsys::CloseFile(file);
      return TLockOutcome::Unavailable;
    }
    if (stop_requests::Requested()) {
      fsys::CloseFile(file);
      return TLockOutcome::Stopped;
    }
    if (SteadySeconds() >= deadline) {
      // The holder is read only when giving up because another process keeps the lock.
      holder_ = ReadHolder(file);
      fsys::CloseFile(file);
      return TLockOutcome::Busy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (writable) {
    const std::string text = std::to_string(os::ProcessId()) + " " + program + "\n";
    // Emptying the file first drops the tail of a longer holder text left by an earlier holder.
    if (fsys::Truncate(file, 0)) fsys::WriteAllAt(file, 0, text.data(), text.size());
  }
  file_ = file;
  return TLockOutcome::Held;
}

void TFolderLock::Release() {
  if (file_ == fsys::kNoFile) return;
  fsys::Unlock(file_);
  fsys::CloseFile(file_);
  file_ = fsys::kNoFile;
}

TLockOutcome TJobFolderLocks::Acquire(const std::vector<TJobFolder>& folders,
                                      const std::string& program, int waitSeconds) {
  Release();
  held_.clear();
  refusedFolder_.clear();
  holder_ = {};
  error_.clear();
  struct TEntry {
    TJobFolder folder;
    fsys::TFileKey key;
  };
  std::vector<TEntry> entries;
  for (const auto& f : folders) {
    const fsys::TPathFacts facts = fsys::LookThrough(f.path);
    // A missing required folder fails before any lock is taken; a missing optional one is left
    // out.
    if (!facts.exists) {
      if (!f.required) continue;
      refusedFolder_ = f.path;
      error_ = "cannot open the folder " + f.path + ": " + fsys::LastErrorText();
      return TLockOutcome::Unavailable;
    }
    entries.push_back({f, facts.key});
  }
  // One order for every run, whatever names the folders are given by.
  std::sort(entries.begin(), entries.end(),
            [](const TEntry& a, const TEntry& b) { return a.key < b.key; });
  // Every folder's wait counts against one deadline: with 30 seconds, the whole set must be locked
  // within 30 seconds.
  const double deadline = SteadySeconds() + waitSeconds;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TEntry& e = entries[i];
    // Two names for one folder share a key and sort side by side; the second is listed as held
    // only if the first was, and its lock file is not opened twice.
    if (i > 0 && e.key == entries[i - 1].key) {
      if (Holds(entries[i - 1].folder.path)) held_.push_back(e.folder.path);
      continue;
    }
    auto lock = std::make_unique<TFolderLock>();
    const TLockOutcome outcome = lock->Acquire(e.folder.path, program, deadline);
    if (outcome == TLockOutcome::Held) {
      locks_.push_back(std::move(lock));
      held_.push_back(e.folder.path);
      continue;
    }
    // Only an optional folder that is Unavailable is skipped; Busy or Stopped ends the whole
    // acquisition.
    if (outcome == TLockOutcome::Unavailable && !e.folder.required) continue;
    refusedFolder_ = e.folder.path;
    holder_ = lock->Holder();
    error_ = lock->Error();
    // Dropping the locks already taken means a partial set is never kept.
    Release();
    held_.clear();
    return outcome;
  }
  since_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  return TLockOutcome::Held;
}

void TJobFolderLocks::Release() {
  // Only folders whose lock is still held get their temporaries journal pruned.
  for (const auto& lock : locks_)
    if (lock->Held()) PruneTemporariesJournal(lock->Folder());
  locks_.clear();
}

bool TJobFolderLocks::Holds(const std::string& folder) const {
  // Paths are compared as the exact strings they were given in.
  return std::find(held_.begin(), held_.end(), folder) != held_.end();
}
