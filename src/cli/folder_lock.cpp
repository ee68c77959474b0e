/*
 * Keeps a second krt-archive run out of an archive folder with an exclusive flock on a lock file
 * inside it. Acquire retries a non-blocking lock every 200 ms until the wait runs out, then writes
 * its own process id into the file. A run that finds the lock held reads that id back through
 * HolderPid for its message. Release unlocks and closes the descriptor, and Acquire calls it
 * first, so one object holds at most one lock.
 */
#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform.h"

namespace {

// Process id the holder wrote into the file, for the message; empty when unknown.
std::string HolderPid(int fd) {
  // Reads at most 31 bytes from the start and keeps only the leading digits: "4711\n" gives
  // "4711", and a file that starts with anything else gives an empty string, so the message names
  // no process.
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return {};
  std::string text(buf, static_cast<size_t>(n));
  const size_t end = text.find_first_not_of("0123456789");
  return text.substr(0, end);
}

}  // namespace

bool TFolderLock::Acquire(const std::string& folder, int waitSeconds) {
  // Drops a lock this object already holds, so a repeated Acquire never keeps the earlier
  // descriptor open.
  Release();
  busy_ = false;
  const std::string path = IncludeTrailingPathDelimiter(folder) + kFolderLockName;
  // O_NOFOLLOW refuses a lock file that is a symbolic link. The file is created when missing and
  // is never deleted, because the lock belongs to the open descriptor, not to the file's
  // existence.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error_ = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    // EWOULDBLOCK means another run holds the lock, and EINTR means the try was interrupted; both
    // are retried until the deadline. Any other error ends at once.
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = "cannot lock " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    // With waitSeconds 0 the deadline has already passed after the first failed try, so Acquire
    // fails at once and the message leaves out the wait.
    if (std::chrono::steady_clock::now() >= deadline) {
      const std::string pid = HolderPid(fd);
      busy_ = true;
      error_ = "another krt-archive run" +
               (pid.empty() ? std::string() : " (process " + pid + ")") +
               " is using the archive folder " + folder +
               (waitSeconds > 0 ? "; waited " + std::to_string(waitSeconds) + " s" : "") +
               "; try again later or give --lock-wait SECONDS";
      ::close(fd);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The process id serves only other runs' messages. A failed truncate or write still leaves the
  // lock taken, and Acquire returns true.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    const ssize_t ignored = ::pwrite(fd, pid.data(), pid.size(), 0);
    (void)ignored;
  }
  fd_ = fd;
  return true;
}

void TFolderLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}
