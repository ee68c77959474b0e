#pragma once
// New content for a file, written beside it and put in its place only once it is whole and on
// the disk, so that a failure never leaves half a file under the name. The temporary beside it
// gets a random name and is created exclusively, never through a link planted at that name.
// A file that is replaced keeps its permission bits and, where allowed, its owner.

#include <string>

#include "common/os/file_operations.h"

class TReplacingFile {
 public:
  struct TOptions {
    // Who may read the new file. With Usual a file that is replaced keeps its own mode and
    // owner; the private kinds are always the owner's (and group's) only.
    file_system::TNewFileAccess access = file_system::TNewFileAccess::Usual;
    // Replace the file that a chain of links at the target leads to (a settings file, a
    // database file kept elsewhere). Otherwise a link at the target is replaced itself and what
    // it names stays untouched.
    bool throughLinks = false;
    // When the folder takes no new file but the file exists and may be written, overwrite it in
    // place (then a failure part-way leaves it incomplete: see PartlyWritten).
    bool inPlaceWhenFolderRefuses = false;
    // Never replace: Commit fails, changing nothing, when something has the target's name.
    bool keepExisting = false;
    // The new content is this file, given the target's name (linked, nothing is copied). Ok() is
    // false when it cannot be linked beside the target (another file system).
    std::string linkFrom;
  };

  TReplacingFile(const std::string& target, const TOptions& options);
  ~TReplacingFile();  // removes the temporary unless Commit put it in place
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  // Ready for writing; otherwise Error() says why.
  bool Ok() const { return file_ != file_system::kNoFile; }
  // The file being replaced (the end of the links with throughLinks).
  const std::string& Target() const { return target_; }
  // Where the writes go: the temporary, or the target itself when written in place.
  const std::string& WritePath() const { return writePath_; }
  bool InPlace() const { return inPlace_; }
  // A handle of its own on the file being written, for a stream to adopt; kNoFile on failure.
  file_system::TNativeFile NewHandle() const;
  bool Write(const void* data, size_t size);
  // Flushes the file to the disk and puts it in place. On failure it returns false and the
  // temporary, closed, stays readable at WritePath() until this object goes. Written in place,
  // the file is cut where the writes ended.
  bool Commit();
  // A failure left the target itself incomplete (only ever in place, after a write began).
  bool PartlyWritten() const;
  const std::string& Error() const { return error_; }

 private:
  bool Fail();
  bool CreateBeside(const TOptions& options, bool targetExists);
  void Discard();

  std::string target_;
  std::string writePath_;
  file_system::TNativeFile file_ = file_system::kNoFile;
  bool keepExisting_ = false;
  bool inPlace_ = false;
  bool committed_ = false;
  bool partlyWritten_ = false;
  std::string error_;
};

// Error text when the target exists and is not a regular file (a device, a FIFO, a folder).
inline constexpr const char* kTargetInTheWay = "it exists and is not a regular file";
