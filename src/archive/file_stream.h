#pragma once
// A file handle that closes itself. Other processes may read and write the same file meanwhile
// (no locks are taken). Sizes and positions are 64-bit. Only regular files open: a FIFO, a
// device or a folder (or a link to one) is refused at once, without waiting for a peer.

#include <cstdint>
#include <optional>
#include <string>

#include "archive/byte_stream.h"
#include "common/os/file_operations.h"

class TFileStream : public IByteSource, public IByteSink {
 public:
  enum class Mode {
    Read,         // an existing file, also through a link
    ReadOwnFile,  // an existing file this program or its server made: a link there is refused
    // The Create modes make a new file for writing and refuse a name that exists (a file, a
    // link, a dangling link): a file made by someone else is never written or truncated.
    Create,           // readable as the umask allows
    CreatePrivate,    // readable and writable by the owner only: a database in the clear
    CreateForServer,  // as CreatePrivate, plus read for the group: a server of another account
                      // sharing the working folder's group reads it
  };

  TFileStream() = default;
  TFileStream(const std::string& path, Mode mode) { Open(path, mode); }
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  TFileStream(TFileStream&& other) noexcept;
  TFileStream& operator=(TFileStream&& other) noexcept;

  bool Open(const std::string& path, Mode mode);
  // Takes over an open file (it closes it); false, with the file closed, unless it is a regular
  // file.
  bool Adopt(file_system::TNativeFile file, const std::string& path);
  bool IsOpen() const { return file_ != file_system::kNoFile; }
  const std::string& Path() const { return path_; }

  int64_t Read(void* buffer, size_t size) override;
  bool Write(const void* data, size_t size) override;
  // Exactly size bytes or false.
  bool ReadExact(void* buffer, size_t size);

  std::optional<uint64_t> Size() const;
  std::optional<uint64_t> Position() const;
  bool Seek(uint64_t position);
  // Flushes written data to the disk.
  bool Sync();
  // For a file that will be synced: start writing each few MiB to the disk as soon as they are
  // written, so the disk works while the pipeline does and Sync() has little left to wait for.
  void WriteBackEarly() { writeBackEarly_ = true; }
  // False when closing reported an error (a write that failed late); the handle is gone anyway.
  bool Close();

  // Error text of the last failing call in the system's words, empty when none failed.
  const std::string& LastError() const { return error_; }
  std::string ErrorText() const override { return error_; }

 private:
  friend bool CopyFileBytes(TFileStream& in, TFileStream& out, uint64_t count);
  bool Fail();
  bool NotOpen();
  void StartWriteBack();
  file_system::TNativeFile file_ = file_system::kNoFile;
  bool writeBackEarly_ = false;
  uint64_t written_ = 0, writeBackFrom_ = 0;
  std::string path_;
  std::string error_;
};

// Error text of an Open refused because the path is no regular file.
inline constexpr const char* kNotRegularFileError = "not a regular file";

// Copies count bytes from in's position to out's position, in the kernel where it can;
// false when in ends early or a side fails.
bool CopyFileBytes(TFileStream& in, TFileStream& out, uint64_t count);

// Deletes a file; false when it existed and could not be deleted.
bool DeleteFileIfExists(const std::string& path);
