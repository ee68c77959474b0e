#pragma once
// One run at a time per archive folder: an advisory lock on a small file in the folder, which
// the system releases when the process ends in any way (also when it is killed).

#include <optional>
#include <string>

class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock() { Release(); }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Takes the lock of folder, waiting up to waitSeconds for another run to end. False with the
  // reason in Error() when it is held by another run or cannot be taken.
  bool Acquire(const std::string& folder, int waitSeconds);
  void Release();
  bool Held() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }
  // True when Acquire failed because another run holds the lock.
  bool Busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
  std::string error_;
};

// Name of the lock file inside an archive folder.
inline constexpr const char* kFolderLockName = ".krt-archive.lock";
