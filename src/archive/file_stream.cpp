#include "file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "os/file_operations.h"

namespace {
constexpr uint64_t kWriteBackStep = 8 << 20;
}  // namespace

TFileStream::~TFileStream() { Close(); }

TFileStream::TFileStream(TFileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

TFileStream& TFileStream::operator=(TFileStream&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool TFileStream::Fail() {
  error_ = std::strerror(errno);
  return false;
}

bool TFileStream::Open(const std::string& path, Mode mode) {
  Close();
  path_ = path;
  error_.clear();
  using file_system::TNewFileAccess;
  switch (mode) {
    case Mode::Create:
      return Adopt(file_system::CreateExclusive(path, TNewFileAccess::Usual), path);
    case Mode::CreatePrivate:
      return Adopt(file_system::CreateExclusive(path, TNewFileAccess::OwnerOnly), path);
    case Mode::CreateForServer:
      return Adopt(file_system::CreateExclusive(path, TNewFileAccess::OwnerAndGroup), path);
    case Mode::Read:
    case Mode::ReadOwnFile:
      break;
  }
  // Non-blocking only while opening: a FIFO without a peer must not hold the caller before its
  // type has been looked at.
  const int flags =
      O_RDONLY | O_CLOEXEC | O_NONBLOCK | (mode == Mode::ReadOwnFile ? O_NOFOLLOW : 0);
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return Adopt(fd, path);
}

bool TFileStream::Adopt(int fd, const std::string& path) {
  const int openError = errno;
  Close();
  path_ = path;
  error_.clear();
  fd_ = fd;
  if (fd_ < 0) {
    error_ = std::strerror(openError);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd_, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    error_ = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : kNotRegularFileError;
    ok = false;
  } else if (!ok) {
    Fail();
  }
  if (ok) {
    const int status = ::fcntl(fd_, F_GETFL);
    ok = (status >= 0 && ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK) == 0) || Fail();
  }
  if (!ok) {
    ::close(fd_);
    fd_ = -1;
  }
  return ok;
}

int64_t TFileStream::Read(void* buffer, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    Fail();
    return -1;
  }
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      Fail();
      return -1;
    }
  }
}

bool TFileStream::Write(const void* data, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return Fail();
  }
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    p += n;
    size -= static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  if (writeBackEarly_ && written_ >= kWriteBackStep) StartWriteBack();
  return true;
}

void TFileStream::StartWriteBack() {
  // Only a hint: a failure shows in Sync() at the latest.
  const auto position = Position();
  if (!position || *position < writeBackFrom_) return;
  ::sync_file_range(fd_, static_cast<off_t>(writeBackFrom_),
                    static_cast<off_t>(*position - writeBackFrom_), SYNC_FILE_RANGE_WRITE);
  writeBackFrom_ = *position;
  written_ = 0;
}

bool TFileStream::ReadExact(void* buffer, size_t size) { return ::ReadExact(*this, buffer, size); }

std::optional<uint64_t> TFileStream::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<uint64_t> TFileStream::Position() const {
  if (fd_ < 0) return std::nullopt;
  off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) return std::nullopt;
  return static_cast<uint64_t>(pos);
}

bool TFileStream::Seek(uint64_t position) {
  if (fd_ < 0) {
    errno = EBADF;
    return Fail();
  }
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return Fail();
  return true;
}

bool TFileStream::Sync() {
  if (fd_ < 0) {
    errno = EBADF;
    return Fail();
  }
  if (::fsync(fd_) != 0) return Fail();
  return true;
}

bool TFileStream::Close() {
  if (fd_ < 0) return true;
  writeBackEarly_ = false;
  written_ = writeBackFrom_ = 0;
  int rc = ::close(fd_);
  fd_ = -1;
  // After close the descriptor is gone even on EINTR; retrying could close another file.
  if (rc != 0 && errno != EINTR) return Fail();
  return true;
}

bool CopyFileBytes(TFileStream& in, TFileStream& out, uint64_t count) {
  if (!in.IsOpen() || !out.IsOpen()) return CopyBytes(in, out, count);
  while (count > 0) {
    const uint64_t step = out.writeBackEarly_ ? kWriteBackStep : uint64_t{1} << 30;
    const size_t want = static_cast<size_t>(std::min(count, step));
    const ssize_t n = ::copy_file_range(in.fd_, nullptr, out.fd_, nullptr, want, 0);
    if (n < 0 && errno == EINTR) continue;
    // Not possible between these two files (another file system, a special file): copy by hand.
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
      return CopyBytes(in, out, count);
    if (n < 0) {
      in.Fail();
      return false;
    }
    if (n == 0) return false;
    count -= static_cast<uint64_t>(n);
    if (out.writeBackEarly_) out.StartWriteBack();
  }
  return true;
}

bool DeleteFileIfExists(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return true;
  return errno == ENOENT;
}
