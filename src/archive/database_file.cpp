#include "database_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "file_stream.h"
#include "job_files.h"

namespace {

// A written file descriptor that closes itself.
class TFdSink : public IByteSink {
 public:
  explicit TFdSink(int fd) : fd_(fd) {}
  ~TFdSink() override { Close(); }
  TFdSink(const TFdSink&) = delete;
  TFdSink& operator=(const TFdSink&) = delete;

  bool Write(const void* data, size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      written_ = true;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  int fd() const { return fd_; }
  bool Written() const { return written_; }
  bool Close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
  bool written_ = false;
};

// The path with every symbolic link resolved; the path itself when nothing exists there yet.
bool ResolveTarget(const std::string& target, std::string& real, struct stat& st, bool& exists) {
  struct stat link {};
  if (::lstat(target.c_str(), &link) != 0) {
    if (errno != ENOENT) return false;
    real = target;
    exists = false;
    return true;
  }
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(target.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return false;  // a link to nothing
  real = resolved.get();
  exists = true;
  return ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gives the new file the old one's owner and group where allowed, and its permission bits; with
// no old file, the bits any new file gets.
bool TakeOverIdentity(int fd, const struct stat* old) {
  if (!old) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(fd, 0666 & ~mask) == 0;
  }
  // The permission bits after the owner, since a change of owner may clear some.
  if (::fchown(fd, old->st_uid, old->st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
    // Neither is allowed: the file belongs to this user, as any file it makes would.
  }
  return ::fchmod(fd, old->st_mode & 07777) == 0;
}

// Writes a new file beside the old one and renames it over. False on failure, with
// folderRefused when the folder takes no new file.
bool ReplaceByRename(const std::string& src, uint64_t size, const std::string& real,
                     const struct stat* old, bool& folderRefused) {
  TFileStream in(src, TFileStream::Mode::Read);
  if (!in.IsOpen()) return false;
  const std::string temp = ReplacementTempName(real);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) {
    folderRefused = errno == EACCES || errno == EPERM || errno == EROFS;
    return false;
  }
  TFdSink out(fd);
  bool ok = CopyBytes(in, out, size) && TakeOverIdentity(fd, old) && ::fsync(fd) == 0;
  ok = out.Close() && ok;
  if (ok && RenameReplacing(temp, real)) return true;
  DeleteFileIfExists(temp);
  return false;
}

// As ReplaceByRename, but the new file is src itself, linked beside the old one: nothing is
// copied. False, with nothing changed, when the link cannot be made (another file system) or
// any later step fails.
bool ReplaceByLink(const std::string& src, const std::string& real, const struct stat* old) {
  const std::string temp = ReplacementTempName(real);
  if (::link(src.c_str(), temp.c_str()) != 0) return false;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = fd >= 0;
  if (ok) {
    TFdSink out(fd);
    ok = TakeOverIdentity(fd, old) && ::fsync(fd) == 0;
    ok = out.Close() && ok;
  }
  if (ok && RenameReplacing(temp, real)) return true;
  DeleteFileIfExists(temp);
  return false;
}

TReplaceOutcome OverwriteInPlace(const std::string& src, uint64_t size, const std::string& real) {
  TFileStream in(src, TFileStream::Mode::Read);
  if (!in.IsOpen()) return TReplaceOutcome::Unchanged;
  const int fd = ::open(real.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return TReplaceOutcome::Unchanged;
  TFdSink out(fd);
  bool ok = CopyBytes(in, out, size) && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
            ::fsync(fd) == 0;
  ok = out.Close() && ok;
  if (ok) return TReplaceOutcome::Replaced;
  return out.Written() ? TReplaceOutcome::PartlyWritten : TReplaceOutcome::Unchanged;
}

}  // namespace

TReplaceOutcome ReplaceDatabaseFile(const std::string& src, const std::string& target,
                                    bool srcIsDisposable) {
  std::string real;
  struct stat old {};
  bool exists = false;
  if (!ResolveTarget(target, real, old, exists)) return TReplaceOutcome::Unchanged;
  std::optional<uint64_t> size;
  {
    TFileStream in(src, TFileStream::Mode::Read);
    if (!in.IsOpen() || !(size = in.Size())) return TReplaceOutcome::Unchanged;
  }
  if (srcIsDisposable && ReplaceByLink(src, real, exists ? &old : nullptr))
    return TReplaceOutcome::Replaced;
  bool folderRefused = false;
  if (ReplaceByRename(src, *size, real, exists ? &old : nullptr, folderRefused))
    return TReplaceOutcome::Replaced;
  if (!exists || !folderRefused) return TReplaceOutcome::Unchanged;
  return OverwriteInPlace(src, *size, real);
}
