#pragma once
// One job at a time per folder: an advisory lock on a small file in each folder a job writes,
// which the system releases when the process ends in any way (also when it is killed). The
// program and krt-archive take the same locks, so neither removes what the other is writing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/os/file_operations.h"

// Name of the lock file inside a folder.
inline constexpr const char* kFolderLockName = ".krt-archive.lock";

// Who holds a folder, as the holder wrote it into the lock file.
struct TLockHolder {
  std::string program;  // "krt-archive" or "krt"; empty when unknown
  long pid = 0;         // 0 when unknown
};

enum class TLockOutcome {
  Held,
  Busy,         // another run holds it
  Unavailable,  // the lock file cannot be opened or locked
  Stopped,      // a stop was requested while waiting for another run
};

class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock() { Release(); }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Takes the lock of folder for program, waiting until deadline (a steady-clock second count of
  // SteadySeconds) for another holder to end.
  TLockOutcome Acquire(const std::string& folder, const std::string& program, double deadline);
  void Release();
  bool Held() const { return file_ != file_system::kNoFile; }
  const std::string& Folder() const { return folder_; }
  // After Busy: who holds it. After Unavailable: why not, with the system's words.
  const TLockHolder& Holder() const { return holder_; }
  const std::string& Error() const { return error_; }

 private:
  file_system::TNativeFile file_ = file_system::kNoFile;
  std::string folder_;
  TLockHolder holder_;
  std::string error_;
};

// Seconds of the steady clock, for lock deadlines.
double SteadySeconds();

// A folder a job writes. An optional one whose lock file cannot be made (a read-only medium, a
// folder of another user) is left unlocked: this run cannot remove anything there either.
struct TJobFolder {
  std::string path;
  bool required = true;
};

// The locks of every folder one job writes, taken all or none, in one order (two names of one
// folder are locked once), so that two jobs never wait on each other crosswise.
class TJobFolderLocks {
 public:
  TJobFolderLocks() = default;
  ~TJobFolderLocks() { Release(); }
  TJobFolderLocks(const TJobFolderLocks&) = delete;
  TJobFolderLocks& operator=(const TJobFolderLocks&) = delete;

  TLockOutcome Acquire(const std::vector<TJobFolder>& folders, const std::string& program,
                       int waitSeconds);
  // A run that ends releases its folders with their journals of temporaries pruned: only a
  // run killed hard leaves a whole journal behind.
  void Release();
  // After a refusal: the folder refused, its holder, the reason.
  const std::string& RefusedFolder() const { return refusedFolder_; }
  const TLockHolder& Holder() const { return holder_; }
  const std::string& Error() const { return error_; }
  // The folders held, under the names they were given.
  const std::vector<std::string>& HeldFolders() const { return held_; }
  bool Holds(const std::string& folder) const;
  // When the last lock was taken (nanoseconds since 1970 UTC): a file of a job's names written
  // before then belongs to a run that has ended.
  int64_t HeldSince() const { return since_; }

 private:
  std::vector<std::unique_ptr<TFolderLock>> locks_;
  std::vector<std::string> held_;
  std::string refusedFolder_;
  TLockHolder holder_;
  std::string error_;
  int64_t since_ = 0;
};
