/*
 * Implements the file_system calls on POSIX systems, using Linux-specific calls (getrandom,
 * sync_file_range, copy_file_range, renameat2, /proc/self/status). Each call maps to one or a few
 * system calls and retries those interrupted by a signal. On failure it returns kNoFile, false, -1
 * or nullopt and leaves errno set; LastErrorText and the LastErrorIs predicates read that errno,
 * so no other call may change it in between. Descriptors are opened close-on-exec and handed out
 * as TNativeFile.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/os/file_operations.h"

namespace file_system {

namespace {

mode_t CurrentUmask() {
  // umask() itself would have to change the mask to read it, racing with other threads.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // strtoul skips the tab after the label and reads octal: "Umask:\t0027" gives 027. Without the
    // file or the line, the usual 022 is assumed.
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
  }
  return 022;
}

// TNativeFile holds the descriptor as an intptr_t; kNoFile is -1, as open returns on failure.
int Fd(TNativeFile file) { return static_cast<int>(file); }

// open reduces these modes by the umask, and CreateExclusive then sets the private ones exactly
// with fchmod; Usual gives 0666, which becomes 0644 under umask 022.
mode_t ModeFor(TNewFileAccess access) {
  switch (access) {
    case TNewFileAccess::OwnerOnly:
      return 0600;
    case TNewFileAccess::OwnerAndGroup:
      return 0640;
    case TNewFileAccess::ReadableByAll:
      return 0644;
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
  // Eight characters taken from the 62 letters and digits; each byte picks one by its remainder
  // modulo 62.
  for (unsigned char b : bytes) tail += kLetters[b % (sizeof kLetters - 1)];
  return tail;
}

TPathFacts FactsFrom(const struct stat& st) {
  TPathFacts facts;
  facts.exists = true;
  facts.link = S_ISLNK(st.st_mode);
  facts.regular = S_ISREG(st.st_mode);
  facts.folder = S_ISDIR(st.st_mode);
  facts.links = st.st_nlink;
  facts.ownedByThisUser = st.st_uid == ::geteuid();
  facts.size = static_cast<uint64_t>(st.st_size);
  // Nanoseconds: 2 s and 500 ns give 2000000500.
  facts.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // 07777 keeps the setuid, setgid and sticky bits along with the rest.
  facts.permissions = st.st_mode & 07777;
  facts.key = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return facts;
}

// Opens without waiting for the peer of a FIFO, then makes the file block as usual.
TNativeFile OpenWithoutWaiting(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    // O_NONBLOCK keeps open from waiting for a FIFO's peer, and O_NOCTTY keeps a terminal opened
    // here from becoming the controlling one.
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNoFile;
  const int status = ::fcntl(fd, F_GETFL);
  // Blocking is restored so that reads and writes wait as usual; errno is saved across close so
  // the caller sees the fcntl reason.
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return kNoFile;
  }
  return fd;
}

}  // namespace

TPathFacts LookAt(const std::string& path) {
  struct stat st {};
  // Any failure, denied access included, reads as exists false.
  if (::lstat(path.c_str(), &st) != 0) return {};
  return FactsFrom(st);
}

TPathFacts LookThrough(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return FactsFrom(st);
}

TPathFacts LookAt(TNativeFile file) {
  struct stat st {};
  if (::fstat(Fd(file), &st) != 0) return {};
  return FactsFrom(st);
}

bool HoldsNoRegularFile(const std::string& path) {
  // False when nothing stands at path, a dangling link included.
  const TPathFacts facts = LookThrough(path);
  return facts.exists && !facts.regular;
}

std::optional<TFileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return TFileIdentity{st.st_mode & 07777, st.st_uid, st.st_gid};
}

std::optional<std::string> FollowLinks(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p = path;
  // A relative target is resolved from the link's own folder: /a/b pointing to ../c leads to
  // /a/../c, which is not normalized. After 40 hops errno is set to ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // A path that does not exist is no link, so it is returned as the end.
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
    // With O_CREAT, O_EXCL fails on any existing name, and O_NOFOLLOW makes a link there fail too
    // rather than be followed.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ModeFor(access));
  } while (fd < 0 && errno == EINTR);
  // The private kinds have their mode whatever the umask: a server of another account must
  // still read through the group when the umask is 0077.
  if (fd < 0) return kNoFile;
  if (access != TNewFileAccess::Usual && ::fchmod(fd, ModeFor(access)) != 0) {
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
  // Only a taken name leads to another try, and any other failure returns at once; after 100 taken
  // names errno still says EEXIST.
  for (int tries = 0; tries < 100; ++tries) {
    path = prefix + RandomTail();
    const TNativeFile fd = CreateExclusive(path, access);
    if (fd != kNoFile || errno != EEXIST) return fd;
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

TNativeFile OpenForReading(const std::string& path, TLinks links) {
  return OpenWithoutWaiting(path, O_RDONLY | (links == TLinks::Refuse ? O_NOFOLLOW : 0), 0);
}

TNativeFile OpenExistingForWriting(const std::string& path) {
  // Readable too where allowed: a lock's holder is read back through it.
  TNativeFile fd = OpenWithoutWaiting(path, O_RDWR | O_NOFOLLOW, 0);
  // A file this user may write but not read is opened write-only.
  if (fd == kNoFile && errno == EACCES) fd = OpenWithoutWaiting(path, O_WRONLY | O_NOFOLLOW, 0);
  if (fd == kNoFile) return fd;
  struct stat st {};
  // Anything but a regular file, such as a FIFO or device opened without waiting, is closed and
  // reported as EINVAL.
  if (::fstat(Fd(fd), &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(Fd(fd));
    errno = error;
    return kNoFile;
  }
  return fd;
}

TNativeFile OpenForAppending(const std::string& path, TLinks links, TNewFileAccess access) {
  // A file made here gets ModeFor(access) reduced by the umask; no fchmod follows.
  return OpenWithoutWaiting(
      path, O_WRONLY | O_APPEND | O_CREAT | (links == TLinks::Refuse ? O_NOFOLLOW : 0),
      ModeFor(access));
}

TNativeFile Duplicate(TNativeFile file) {
  // The new descriptor shares the open file, so its position moves together with the original's.
  const int fd = ::fcntl(Fd(file), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? kNoFile : fd;
}

int64_t ReadSome(TNativeFile file, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(Fd(file), buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int64_t ReadAt(TNativeFile file, uint64_t offset, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::pread(Fd(file), buffer, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool WriteAllAt(TNativeFile file, uint64_t offset, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(Fd(file), p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool WriteAll(TNativeFile file, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(Fd(file), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<uint64_t> Position(TNativeFile file) {
  const off_t at = ::lseek(Fd(file), 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<uint64_t>(at);
}

bool Seek(TNativeFile file, uint64_t position) {
  return ::lseek(Fd(file), static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool Truncate(TNativeFile file, uint64_t size) {
  return ::ftruncate(Fd(file), static_cast<off_t>(size)) == 0;
}

bool SyncFile(TNativeFile file) { return ::fsync(Fd(file)) == 0; }

bool SyncData(TNativeFile file) { return ::fdatasync(Fd(file)) == 0; }

// The result is ignored because this is only a hint; a count of 0 reaches to the end of the file.
void StartWriteBack(TNativeFile file, uint64_t offset, uint64_t count) {
  ::sync_file_range(Fd(file), static_cast<off_t>(offset), static_cast<off_t>(count),
                    SYNC_FILE_RANGE_WRITE);
}

int64_t CopyBetween(TNativeFile in, TNativeFile out, size_t count) {
  for (;;) {
    // Null offsets make the copy read and advance the two files' own positions.
    const ssize_t n = ::copy_file_range(Fd(in), nullptr, Fd(out), nullptr, count, 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    // These errors mean the pair cannot be copied this way (different file systems, or a kernel or
    // file system without the call), not that the data failed.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
      return kCopyNotHere;
    return -1;
  }
}

bool CloseFile(TNativeFile file) {
  // After close the descriptor is gone even on EINTR; retrying could close another file.
  return ::close(Fd(file)) == 0 || errno == EINTR;
}

bool SetAccess(TNativeFile file, TNewFileAccess access) {
  // Usual works out what a new file would get: 0666 under umask 022 gives 0644.
  const mode_t mode = access == TNewFileAccess::Usual ? 0666 & ~CurrentUmask() : ModeFor(access);
  return ::fchmod(Fd(file), mode) == 0;
}

bool SetAccessOf(const std::string& path, TNewFileAccess access) {
  const mode_t mode = access == TNewFileAccess::Usual ? 0666 & ~CurrentUmask() : ModeFor(access);
  return ::chmod(path.c_str(), mode) == 0;
}

bool SetIdentity(TNativeFile file, const TFileIdentity& identity) {
  // The permission bits after the owner, since a change of owner may clear some. When neither
  // change of owner is allowed the file stays this user's, as any file it makes would.
  if (::fchown(Fd(file), identity.owner, identity.group) != 0)
    (void)!::fchown(Fd(file), static_cast<uid_t>(-1), identity.group);
  return ::fchmod(Fd(file), identity.mode) == 0;
}

TLockResult TryLock(TNativeFile file) {
  for (;;) {
    // A flock lock belongs to the open file, so a Duplicate of it shares the lock, which lasts
    // until the last descriptor of that file closes.
    if (::flock(Fd(file), LOCK_EX | LOCK_NB) == 0) return TLockResult::Locked;
    // EWOULDBLOCK means another open file holds the lock.
    if (errno == EWOULDBLOCK) return TLockResult::Busy;
    if (errno != EINTR) return TLockResult::Failed;
  }
}

bool Lock(TNativeFile file) {
  for (;;) {
    if (::flock(Fd(file), LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void Unlock(TNativeFile file) { ::flock(Fd(file), LOCK_UN); }

bool ReplaceFile(const std::string& from, const std::string& to) {
  // rename replaces to in one step and acts on a link at to itself.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool PublishWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS means the file system or kernel lacks RENAME_NOREPLACE; other errors, EEXIST
  // included, are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second name fails when one exists; then the first goes.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  // A failed unlink still counts as published, since the file already has its new name.
  return true;
}

bool SyncFolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // The folder is the path up to and including its last slash: "/var/x/f" gives "/var/x/", "/f"
  // gives "/", and a bare name gives the current folder.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A name that is already gone counts as removed.
bool RemoveName(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool RemoveEmptyFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

// mkdir still reduces the mode 0700 by the umask.
bool MakePrivateFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

std::optional<std::string> MakeTemporaryFolder(const std::string& prefix) {
  // mkdtemp replaces the six X with random characters and makes the folder with mode 0700.
  std::string name = prefix + "XXXXXX";
  if (!::mkdtemp(name.data())) return std::nullopt;
  return name;
}

std::optional<std::vector<std::string>> ListFolder(const std::string& path) {
  struct TCloser {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, TCloser> listing(::opendir(path.c_str()));
  if (!listing) return std::nullopt;
  std::vector<std::string> names;
  // readdir returns null both at the end and on error; only errno, cleared here, tells the two
  // apart.
  errno = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) return std::nullopt;
  return names;
}

// access checks with the real user and group ids, not the effective ones.
bool FolderTakesNewFiles(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

std::optional<uint64_t> FreeSpace(const std::string& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  // Blocks free to unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
  // 4096000.
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

namespace {
// Either form of strerror_r: GNU's returns the text, the XSI one fills the buffer. The C library
// has one of them, so the other overload goes unused.
[[maybe_unused]] const char* ErrorTextFrom(const char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrorTextFrom(int, const char* buffer) { return buffer; }
}  // namespace

// strerror may share one buffer between threads; the worker threads report errors too.
std::string LastErrorText() {
  char buffer[256] = {};
  return ErrorTextFrom(::strerror_r(errno, buffer, sizeof buffer), buffer);
}

// EACCES, EPERM and EROFS: no permission, or a read-only file system.
bool LastErrorIsFolderRefusal() { return errno == EACCES || errno == EPERM || errno == EROFS; }

bool LastErrorIsNameTaken() { return errno == EEXIST; }

bool LastErrorIsMissing() { return errno == ENOENT; }

// Setting errno makes LastErrorText and the predicates report this reason.
void NoteFolderInTheWay() { errno = EISDIR; }

void NoteNotOpen() { errno = EBADF; }

}  // namespace file_system
