#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <tuple>

#include "platform.h"

namespace {

// What the holder wrote: "<pid> <program>".
TLockHolder ReadHolder(int fd) {
  char buf[128] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  TLockHolder holder;
  if (n <= 0) return holder;
  const std::string text(buf, static_cast<size_t>(n));
  const size_t digits = text.find_first_not_of("0123456789");
  if (digits > 0 && digits <= 9) holder.pid = std::stol(text.substr(0, digits));
  if (digits != std::string::npos && text[digits] == ' ') {
    const size_t end = text.find_first_of("\n\r", digits + 1);
    holder.program = text.substr(digits + 1, end == std::string::npos ? end : end - digits - 1);
  }
  return holder;
}

bool CannotMakeFileThere(int error) { return error == EACCES || error == EROFS || error == EPERM; }

}  // namespace

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TLockOutcome TFolderLock::Acquire(const std::string& folder, const std::string& program,
                                  double deadline) {
  Release();
  folder_ = folder;
  holder_ = {};
  error_.clear();
  const std::string path = IncludeTrailingPathDelimiter(folder) + kFolderLockName;
  bool writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) {
    // Readable by all whatever the umask: the program and krt-archive may run as different
    // users, and a lock only works when every one of them can open it. It holds no secret.
    ::fchmod(fd, 0644);
  } else if (errno == EEXIST) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0 && CannotMakeFileThere(errno)) {
    // A lock file made by another user, or on a read-only medium, still locks: flock needs no
    // write access.
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) {
    error_ = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return TLockOutcome::Unavailable;
  }
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = "cannot lock " + path + ": " + std::strerror(errno);
      ::close(fd);
      return TLockOutcome::Unavailable;
    }
    if (SteadySeconds() >= deadline) {
      holder_ = ReadHolder(fd);
      ::close(fd);
      return TLockOutcome::Busy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (writable) {
    const std::string text = std::to_string(::getpid()) + " " + program + "\n";
    if (::ftruncate(fd, 0) == 0) {
      const ssize_t ignored = ::pwrite(fd, text.data(), text.size(), 0);
      (void)ignored;
    }
  }
  fd_ = fd;
  return TLockOutcome::Held;
}

void TFolderLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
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
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::vector<TEntry> entries;
  for (const auto& f : folders) {
    struct stat st {};
    if (::stat(f.path.c_str(), &st) != 0) {
      if (!f.required) continue;
      refusedFolder_ = f.path;
      error_ = "cannot open the folder " + f.path + ": " + std::strerror(errno);
      return TLockOutcome::Unavailable;
    }
    entries.push_back({f, st.st_dev, st.st_ino});
  }
  // One order for every run, whatever names the folders are given by.
  std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
  });
  const double deadline = SteadySeconds() + waitSeconds;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TEntry& e = entries[i];
    if (i > 0 && e.device == entries[i - 1].device && e.inode == entries[i - 1].inode) {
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
    if (outcome == TLockOutcome::Unavailable && !e.folder.required) continue;
    refusedFolder_ = e.folder.path;
    holder_ = lock->Holder();
    error_ = lock->Error();
    Release();
    held_.clear();
    return outcome;
  }
  ::clock_gettime(CLOCK_REALTIME, &since_);
  return TLockOutcome::Held;
}

bool TJobFolderLocks::Holds(const std::string& folder) const {
  return std::find(held_.begin(), held_.end(), folder) != held_.end();
}
