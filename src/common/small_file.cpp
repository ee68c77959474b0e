/*
 * Reads a small file only after a chain of checks, and returns its text, a refusal that names the
 * reason, or neither for a missing file. The named path is checked first. It is then opened with
 * links refused, and the open handle itself is checked, so the checks apply to what is actually
 * read. TReadFile ties the close to scope, so every early return releases the handle.
 */
#include "common/small_file.h"

#include <cstdio>

#include "common/os/file_operations.h"

namespace fsys = file_system;

namespace {

// Closes the file on every way out.
class TReadFile {
 public:
  explicit TReadFile(fsys::TNativeFile file) : file_(file) {}
  ~TReadFile() {
    if (file_ != fsys::kNoFile) fsys::CloseFile(file_);
  }
  TReadFile(const TReadFile&) = delete;
  TReadFile& operator=(const TReadFile&) = delete;
  fsys::TNativeFile Get() const { return file_; }

 private:
  fsys::TNativeFile file_;
};

std::string ModeText(uint32_t permissions) {
  char mode[8];
  // The value is masked to the permission bits and printed as four octal digits, so 0100640
  // becomes "0640"; eight bytes hold those digits and the terminator.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(permissions & 07777));
  return mode;
}

}  // namespace

TSmallFileRead ReadSmallFile(const std::string& path, size_t maxBytes, TFileTrust trust) {
  TSmallFileRead read;
  const fsys::TPathFacts named = fsys::LookAt(path);
  if (!named.exists) {
    if (!fsys::LastErrorIsMissing()) read.refusal = path + ": " + fsys::LastErrorText();
    return read;
  }
  if (named.link) {
    read.refusal = path + " is a link; it was not followed";
    return read;
  }
  const TReadFile file(fsys::OpenForReading(path, fsys::TLinks::Refuse));
  if (file.Get() == fsys::kNoFile) {
    read.refusal = path + ": " + fsys::LastErrorText();
    return read;
  }
  const fsys::TPathFacts facts = fsys::LookAt(file.Get());
  if (!facts.regular) {
    read.refusal = path + " is not a regular file";
    return read;
  }
  // OwnPrivate rejects any group or other bit: 0600 passes, while 0640 fails because 0640 & 077 is
  // 040.
  if (trust == TFileTrust::OwnPrivate && (!facts.ownedByThisUser || (facts.permissions & 077))) {
    read.refusal = path + " is not this user's own private file (mode " +
                   ModeText(facts.permissions) + (facts.ownedByThisUser ? "" : ", another owner") +
                   ")";
    return read;
  }
  // One byte more than the bound is read so that a file of exactly maxBytes can be told from a
  // larger one: with maxBytes 10, getting 11 bytes means refusal.
  std::string text(maxBytes + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const int64_t n = fsys::ReadSome(file.Get(), text.data() + got, text.size() - got);
    if (n < 0) {
      read.refusal = path + ": " + fsys::LastErrorText();
      return read;
    }
    // Zero means end of file; a short read just loops for the rest.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > maxBytes) {
    read.refusal = path + " is larger than " + std::to_string(maxBytes) + " bytes";
    return read;
  }
  text.resize(got);
  read.text = std::move(text);
  return read;
}
