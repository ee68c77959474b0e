#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "file_operations.h"

namespace file_system {

namespace {

mode_t CurrentUmask() {
  // umask() itself would have to change the mask to read it, racing with other threads.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  }
  return 022;
}

mode_t ModeFor(TNewFileAccess access) {
  switch (access) {
    case TNewFileAccess::OwnerOnly:
      return 0600;
    case TNewFileAccess::OwnerAndGroup:
      return 0640;
    case TNewFileAccess::Usual:
      break;
  }
  return 0666;
}

std::string RandomTail() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[8];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Only the name is at stake: the exclusive create still refuses one that is taken.
    const auto seed = static_cast<uint64_t>(::getpid()) ^ reinterpret_cast<uintptr_t>(bytes);
    std::memcpy(bytes, &seed, sizeof bytes);
  }
  std::string tail;
  for (unsigned char b : bytes) tail += kLetters[b % (sizeof kLetters - 1)];
  return tail;
}

}  // namespace

TPathFacts LookAt(const std::string& path) {
  TPathFacts facts;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return facts;
  facts.exists = true;
  facts.link = S_ISLNK(st.st_mode);
  facts.regular = S_ISREG(st.st_mode);
  facts.links = st.st_nlink;
  facts.ownedByThisUser = st.st_uid == ::geteuid();
  return facts;
}

bool HoldsNoRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::optional<TFileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return TFileIdentity{st.st_mode & 07777, st.st_uid, st.st_gid};
}

std::optional<std::string> FollowLinks(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) return p.string();
    fs::path next = fs::read_symlink(p, ec);
    if (ec) return std::nullopt;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  errno = ELOOP;
  return std::nullopt;
}

TNativeFile CreateExclusive(const std::string& path, TNewFileAccess access) {
  int fd;
  do {
    fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ModeFor(access));
  } while (fd < 0 && errno == EINTR);
  // The private kinds have their mode whatever the umask: a server of another account must
  // still read through the group when the umask is 0077.
  if (fd >= 0 && access != TNewFileAccess::Usual && ::fchmod(fd, ModeFor(access)) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = error;
    return kNoFile;
  }
  return fd;
}

TNativeFile CreateExclusiveRandom(const std::string& prefix, TNewFileAccess access,
                                  std::string& path) {
  for (int tries = 0; tries < 100; ++tries) {
    path = prefix + RandomTail();
    const int fd = CreateExclusive(path, access);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return kNoFile;
}

bool LinkExclusiveRandom(const std::string& existing, const std::string& prefix,
                         std::string& path) {
  for (int tries = 0; tries < 100; ++tries) {
    path = prefix + RandomTail();
    // Without AT_SYMLINK_FOLLOW a link at existing is linked itself, never what it names.
    if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, path.c_str(), 0) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

TNativeFile OpenExistingForWriting(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fd;
  struct stat st {};
  const int status = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
      ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    errno = error;
    return kNoFile;
  }
  return fd;
}

TNativeFile Duplicate(TNativeFile file) { return ::fcntl(file, F_DUPFD_CLOEXEC, 0); }

bool WriteAll(TNativeFile file, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(file, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<uint64_t> Position(TNativeFile file) {
  const off_t at = ::lseek(file, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<uint64_t>(at);
}

bool Truncate(TNativeFile file, uint64_t size) {
  return ::ftruncate(file, static_cast<off_t>(size)) == 0;
}

bool SyncFile(TNativeFile file) { return ::fsync(file) == 0; }

bool CloseFile(TNativeFile file) {
  // After close the descriptor is gone even on EINTR; retrying could close another file.
  return ::close(file) == 0 || errno == EINTR;
}

bool SetAccess(TNativeFile file, TNewFileAccess access) {
  const mode_t mode = access == TNewFileAccess::Usual ? 0666 & ~CurrentUmask() : ModeFor(access);
  return ::fchmod(file, mode) == 0;
}

bool SetIdentity(TNativeFile file, const TFileIdentity& identity) {
  // The permission bits after the owner, since a change of owner may clear some. When neither
  // change of owner is allowed the file stays this user's, as any file it makes would.
  if (::fchown(file, identity.owner, identity.group) != 0)
    (void)!::fchown(file, static_cast<uid_t>(-1), identity.group);
  return ::fchmod(file, identity.mode) == 0;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool PublishWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second name fails when one exists; then the first goes.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool SyncFolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool RemoveName(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

std::string LastErrorText() { return std::strerror(errno); }

bool LastErrorIsFolderRefusal() { return errno == EACCES || errno == EPERM || errno == EROFS; }

bool LastErrorIsNameTaken() { return errno == EEXIST; }

}  // namespace file_system
