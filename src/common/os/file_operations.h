#pragma once
// The file-system calls of the program: files made safely (never through a link, never over a
// file someone else made, durable once in place), read and written, locked, listed. This is
// the only place that knows the operating system's calls for them: file_operations_posix.cpp
// and file_operations_win32.cpp, one of which the build picks. Paths are UTF-8 on both. Every
// call that fails leaves the reason for LastErrorText().

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace file_system {

// An open file as the system hands it out: a descriptor, or a handle on Windows.
using TNativeFile = intptr_t;
inline constexpr TNativeFile kNoFile = -1;

// Who may read a file this program makes.
enum class TNewFileAccess {
  Usual,      // read and write for everyone, less what the umask takes away
  OwnerOnly,  // read and write for the owner only: for anything that holds a database in the clear
  OwnerAndGroup,  // as OwnerOnly, plus read for the group (a server of another account reads it)
  ReadableByAll,  // as OwnerOnly, plus read for everyone whatever the umask: holds no secret
};

// Which file a name or a handle reaches, whatever the name: two names of one file share it.
struct TFileKey {
  uint64_t volume = 0;
  uint64_t index = 0;
  auto operator<=>(const TFileKey&) const = default;
};

// What stands at a path, or what an open file is.
struct TPathFacts {
  bool exists = false;
  bool link = false;  // a symbolic link (a reparse point on Windows), looked at itself
  bool regular = false;
  bool folder = false;
  uint64_t links = 0;            // names the file has (hard links)
  bool ownedByThisUser = false;  // the process's effective user owns it
  uint64_t size = 0;
  int64_t modified = 0;      // nanoseconds since 1970-01-01 UTC
  uint32_t permissions = 0;  // the POSIX permission bits (on Windows what the attributes say)
  TFileKey key;
};
// A link at path is looked at itself.
TPathFacts LookAt(const std::string& path);
// Links at path are followed.
TPathFacts LookThrough(const std::string& path);
TPathFacts LookAt(TNativeFile file);
// Something that is no regular file stands at path, links followed (a device, a FIFO, a folder).
bool HoldsNoRegularFile(const std::string& path);

// Permission bits and owner of a regular file, through links; nullopt when there is none.
struct TFileIdentity {
  uint32_t mode = 0;
  uint32_t owner = 0, group = 0;
};
std::optional<TFileIdentity> IdentityOf(const std::string& path);

// The path a chain of symbolic links at path leads to (path itself when it is no link); the end
// need not exist. nullopt for a loop.
std::optional<std::string> FollowLinks(const std::string& path);

enum class TLinks { Follow, Refuse };

// Creates path for writing and reading. Fails when anything has that name, a dangling link
// included.
TNativeFile CreateExclusive(const std::string& path, TNewFileAccess access);
// As CreateExclusive, under prefix plus a random tail; path receives the name made.
TNativeFile CreateExclusiveRandom(const std::string& prefix, TNewFileAccess access,
                                  std::string& path);
// Gives existing a second name (same file, nothing copied); fails when the name exists.
// As above, under prefix plus a random tail; path receives the name made.
bool LinkExclusiveRandom(const std::string& existing, const std::string& prefix, std::string& path);
// Opens an existing file for reading. Opening never waits for the peer of a FIFO or a device:
// look at what was opened before reading it.
TNativeFile OpenForReading(const std::string& path, TLinks links);
// Opens an existing regular file for writing (and reading where allowed); a link at its name is
// refused.
TNativeFile OpenExistingForWriting(const std::string& path);
// Opens path for appending, made with access when missing. Never waits for a peer either.
TNativeFile OpenForAppending(const std::string& path, TLinks links, TNewFileAccess access);
// One more handle on the same open file (same position), closed on its own.
TNativeFile Duplicate(TNativeFile file);

// Bytes read at the position, 0 at the end, -1 on failure.
int64_t ReadSome(TNativeFile file, void* buffer, size_t size);
// As ReadSome, at offset; the position stays.
int64_t ReadAt(TNativeFile file, uint64_t offset, void* buffer, size_t size);
bool WriteAll(TNativeFile file, const void* data, size_t size);
// Writes at offset; the position stays.
bool WriteAllAt(TNativeFile file, uint64_t offset, const void* data, size_t size);
std::optional<uint64_t> Position(TNativeFile file);
bool Seek(TNativeFile file, uint64_t position);
bool Truncate(TNativeFile file, uint64_t size);
// Flushes the file's data and size to the disk.
bool SyncFile(TNativeFile file);
// Flushes the file's data (and its size when it grew), not every attribute.
bool SyncData(TNativeFile file);
// A hint: start writing count bytes from offset to the disk now, without waiting for them.
void StartWriteBack(TNativeFile file, uint64_t offset, uint64_t count);
// Copies up to count bytes from in's position to out's position inside the system: bytes
// copied, 0 at in's end, -1 on failure, kCopyNotHere when these two files cannot be copied that
// way (another file system, a system without it): then copy by hand.
inline constexpr int64_t kCopyNotHere = -2;
int64_t CopyBetween(TNativeFile in, TNativeFile out, size_t count);
bool CloseFile(TNativeFile file);
// True when file has no permission bits for others and, with OwnerOnly, none for the group.
bool SetAccess(TNativeFile file, TNewFileAccess access);
bool SetAccessOf(const std::string& path, TNewFileAccess access);
// The owner where the system allows it, then the permission bits.
bool SetIdentity(TNativeFile file, const TFileIdentity& identity);

// An exclusive lock on an open file that the system drops when the process ends in any way.
enum class TLockResult { Locked, Busy, Failed };
TLockResult TryLock(TNativeFile file);
// Waits for the lock.
bool Lock(TNativeFile file);
void Unlock(TNativeFile file);

// Renames from to to, replacing what to names (a link there is replaced, never followed).
bool ReplaceFile(const std::string& from, const std::string& to);
// Renames from to to only when nothing has the name to; fails otherwise and changes nothing.
bool PublishWithoutReplacing(const std::string& from, const std::string& to);
// Makes the entries of the folder holding path (a rename, a new file) survive a power cut.
bool SyncFolderOf(const std::string& path);
// Removes the name path (a link itself, never what it names). True when nothing is left there.
bool RemoveName(const std::string& path);

// Removes an empty folder (never a link to one). True when nothing is left there.
bool RemoveEmptyFolder(const std::string& path);
// Makes one folder, owner-only. Fails (LastErrorIsNameTaken) when the name exists.
bool MakePrivateFolder(const std::string& path);
// Makes a new owner-only folder named prefix plus a random tail; nullopt on failure.
std::optional<std::string> MakeTemporaryFolder(const std::string& prefix);
// The names in a folder, without "." and ".."; nullopt when it cannot be read.
std::optional<std::vector<std::string>> ListFolder(const std::string& path);
// This process may make files in the folder.
bool FolderTakesNewFiles(const std::string& path);
// Bytes this user may still write on the disk holding path.
std::optional<uint64_t> FreeSpace(const std::string& path);

// The reason the last failing call of this thread gave.
std::string LastErrorText();
// The last failure was the folder refusing a new entry (no permission, read-only medium).
bool LastErrorIsFolderRefusal();
// The last failure was a name that exists already.
bool LastErrorIsNameTaken();
// The last failure was a name that does not exist.
bool LastErrorIsMissing();
// The reason of the last failure is a folder where a file was expected.
void NoteFolderInTheWay();
// The reason of the last failure is a handle that was not open.
void NoteNotOpen();

}  // namespace file_system
