#pragma once
// An output of krt-archive (a dump, an archive) written under a temporary name beside its final
// path and put in place only when complete, so a failure never leaves a partial file under the
// final name. A final path that exists and is not a regular file (a device, a FIFO, a folder)
// is refused before anything is written; a link there is replaced, never written through. A
// command stopped on request unwinds, and the temporary goes with its TOutputFile.

#include <string>

#include "archive/file_stream.h"
#include "common/replacing_file.h"

class TOutputFile {
 public:
  enum class Access {
    Usual,      // the mode any new file of this user gets; a replaced file keeps its own
    OwnerOnly,  // readable and writable by the owner only, for plaintext
  };
  explicit TOutputFile(std::string finalPath, Access access = Access::Usual);
  ~TOutputFile();  // removes the temporary file unless Commit succeeded
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  bool Ok() const { return stream_.IsOpen(); }
  TFileStream& Stream() { return stream_; }
  const std::string& TempPath() const { return file_.WritePath(); }
  // Flushes to disk, closes and renames; false (and the temporary removed) on any failure.
  bool Commit();
  const std::string& LastError() const { return error_; }

 private:
  TReplacingFile file_;
  TFileStream stream_;
  std::string error_;
};
