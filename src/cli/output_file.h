#pragma once
// A file written under a temporary name beside its final path and renamed into place only when
// complete, so a failure never leaves a partial file under the final name. A final path that
// exists and is not a regular file (a device, a FIFO, a folder) is refused before anything is
// written.

#include <string>

#include "file_stream.h"

class TOutputFile {
 public:
  enum class Access {
    Usual,      // the mode any new file of this user gets
    OwnerOnly,  // readable and writable by the owner only, for plaintext
  };
  explicit TOutputFile(std::string finalPath, Access access = Access::Usual);
  ~TOutputFile();  // removes the temporary file unless Commit succeeded
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  bool Ok() const { return stream_.IsOpen(); }
  TFileStream& Stream() { return stream_; }
  const std::string& TempPath() const { return tempPath_; }
  // Flushes to disk, closes and renames; false (and the temporary removed) on any failure.
  bool Commit();
  const std::string& LastError() const { return error_; }

 private:
  std::string finalPath_;
  std::string tempPath_;
  TFileStream stream_;
  std::string error_;
  bool committed_ = false;
};

// Removes the temporary file of the output being written when the process is interrupted.
void InstallInterruptCleanup();
