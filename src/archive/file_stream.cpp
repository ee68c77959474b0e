/*
 * Wraps one native file handle behind the byte source and sink interfaces, and stores the system's
 * error text in error_ whenever a call fails. Open chooses how the file is made or opened from the
 * mode, then hands the handle to Adopt, which keeps it only if it is a regular file. Writes add
 * their size to written_; once early write-back is on, each kWriteBackStep bytes trigger
 * StartWriteBack, which hints the range from writeBackFrom_ to the current position. Close resets
 * that state, so a reopened stream starts over.
 */
#include "archive/file_stream.h"

#include <algorithm>
#include <utility>

#include "common/os/file_operations.h"

namespace fsys = file_system;

namespace {
// 8 << 20 = 8,388,608 bytes: the amount written between write-back hints, and the copy step of
// CopyFileBytes while early write-back is on.
constexpr uint64_t kWriteBackStep = 8 << 20;
}  // namespace

TFileStream::~TFileStream() { Close(); }

// The moved-from stream is left holding kNoFile, so its destructor's Close does nothing.
TFileStream::TFileStream(TFileStream&& other) noexcept
    : file_(std::exchange(other.file_, fsys::kNoFile)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

// The self-check matters: without it, Close would shut the very handle this stream is about to
// take over.
TFileStream& TFileStream::operator=(TFileStream&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, fsys::kNoFile);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
  }
  return *this;
}

// Always returns false, so callers can end with return Fail(); it must run right after the failing
// system call, before anything else changes the last error.
bool TFileStream::Fail() {
  error_ = fsys::LastErrorText();
  return false;
}

bool TFileStream::NotOpen() {
  fsys::NoteNotOpen();
  return Fail();
}

// Any file already held is closed first; the three Create modes differ only in the access given to
// the new file, and ReadOwnFile differs from Read only in refusing a link.
bool TFileStream::Open(const std::string& path, Mode mode) {
  Close();
  path_ = path;
  error_.clear();
  using fsys::TNewFileAccess;
  switch (mode) {
    case Mode::Create:
      return Adopt(fsys::CreateExclusive(path, TNewFileAccess::Usual), path);
    case Mode::CreatePrivate:
      return Adopt(fsys::CreateExclusive(path, TNewFileAccess::OwnerOnly), path);
    case Mode::CreateForServer:
      return Adopt(fsys::CreateExclusive(path, TNewFileAccess::OwnerAndGroup), path);
    case Mode::Read:
    case Mode::ReadOwnFile:
      break;
  }
  return Adopt(fsys::OpenForReading(
                   path, mode == Mode::ReadOwnFile ? fsys::TLinks::Refuse : fsys::TLinks::Follow),
               path);
}

bool TFileStream::Adopt(fsys::TNativeFile file, const std::string& path) {
  // The open error is read before Close, because closing an earlier handle could replace the
  // system's last error.
  const std::string openError = file == fsys::kNoFile ? fsys::LastErrorText() : "";
  Close();
  path_ = path;
  error_.clear();
  if (file == fsys::kNoFile) {
    error_ = openError;
    return false;
  }
  // The facts come from the opened handle, not the path, so the judgement is about the file
  // actually opened.
  const fsys::TPathFacts facts = fsys::LookAt(file);
  if (facts.regular) {
    file_ = file;
    return true;
  }
  // A file gone since opening, or a folder, gets the system's wording; anything else that is not
  // regular, such as a FIFO or device, gets kNotRegularFileError.
  if (!facts.exists) {
    Fail();
  } else if (facts.folder) {
    fsys::NoteFolderInTheWay();
    Fail();
  } else {
    error_ = kNotRegularFileError;
  }
  // file_ was never set, so after closing the rejected handle the stream stays closed.
  fsys::CloseFile(file);
  return false;
}

int64_t TFileStream::Read(void* buffer, size_t size) {
  if (file_ == fsys::kNoFile) {
    NotOpen();
    return -1;
  }
  const int64_t n = fsys::ReadSome(file_, buffer, size);
  if (n < 0) Fail();
  return n;
}

bool TFileStream::Write(const void* data, size_t size) {
  if (file_ == fsys::kNoFile) return NotOpen();
  if (!fsys::WriteAll(file_, data, size)) return Fail();
  written_ += size;
  // For example, three 4 MiB writes bring written_ to 12 MiB, which is at least 8 MiB, so one hint
  // covers them and written_ starts again at 0.
  if (writeBackEarly_ && written_ >= kWriteBackStep) StartWriteBack();
  return true;
}

void TFileStream::StartWriteBack() {
  // Only a hint: a failure shows in Sync() at the latest.
  const auto position = Position();
  // No hint when the position is unknown or lies before writeBackFrom_ (after a Seek backwards),
  // since the length would wrap around.
  if (!position || *position < writeBackFrom_) return;
  fsys::StartWriteBack(file_, writeBackFrom_, *position - writeBackFrom_);
  writeBackFrom_ = *position;
  written_ = 0;
}

// The :: qualifier calls the free ReadExact over this stream, not this member again.
bool TFileStream::ReadExact(void* buffer, size_t size) { return ::ReadExact(*this, buffer, size); }

std::optional<uint64_t> TFileStream::Size() const {
  if (file_ == fsys::kNoFile) return std::nullopt;
  const fsys::TPathFacts facts = fsys::LookAt(file_);
  if (!facts.exists) return std::nullopt;
  return facts.size;
}

std::optional<uint64_t> TFileStream::Position() const {
  if (file_ == fsys::kNoFile) return std::nullopt;
  return fsys::Position(file_);
}

bool TFileStream::Seek(uint64_t position) {
  if (file_ == fsys::kNoFile) return NotOpen();
  return fsys::Seek(file_, position) || Fail();
}

bool TFileStream::Sync() {
  if (file_ == fsys::kNoFile) return NotOpen();
  return fsys::SyncFile(file_) || Fail();
}

// Resetting the write-back state before closing means the next Open starts from offset 0 with
// early write-back off.
bool TFileStream::Close() {
  if (file_ == fsys::kNoFile) return true;
  writeBackEarly_ = false;
  written_ = writeBackFrom_ = 0;
  const bool ok = fsys::CloseFile(file_);
  file_ = fsys::kNoFile;
  return ok || Fail();
}

bool CopyFileBytes(TFileStream& in, TFileStream& out, uint64_t count) {
  // With either side closed, the copy is left to CopyBytes.
  if (!in.IsOpen() || !out.IsOpen()) return CopyBytes(in, out, count);
  while (count > 0) {
    // 8 MiB steps with early write-back, so a hint follows each one; otherwise up to 1 GiB (1 <<
    // 30) per kernel call.
    const uint64_t step = out.writeBackEarly_ ? kWriteBackStep : uint64_t{1} << 30;
    const size_t want = static_cast<size_t>(std::min(count, step));
    const int64_t n = fsys::CopyBetween(in.file_, out.file_, want);
    // Not possible between these two files (another file system, a special file): copy by hand.
    if (n == fsys::kCopyNotHere) return CopyBytes(in, out, count);
    // A failed kernel copy is recorded on in; a count of 0 means in ended before count bytes were
    // copied.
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

bool DeleteFileIfExists(const std::string& path) { return fsys::RemoveName(path); }
