#pragma once
// The few file-system calls that decide whether a file is made safely: never through a link,
// never over a file someone else made, durable once it is in place. This is the only place that
// knows the operating system's calls for them; this implementation is POSIX, and a Windows port
// adds its own beside it. Every call that fails leaves the reason for LastErrorText().

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace file_system {

// An open file as the system hands it out (a file descriptor here).
using TNativeFile = int;
inline constexpr TNativeFile kNoFile = -1;

// Who may read a file this program makes.
enum class TNewFileAccess {
  Usual,      // read and write for everyone, less what the umask takes away
  OwnerOnly,  // read and write for the owner only: for anything that holds a database in the clear
  OwnerAndGroup,  // as OwnerOnly, plus read for the group (a server of another account reads it)
};

// What stands at a path; a link is looked at itself, not followed.
struct TPathFacts {
  bool exists = false;
  bool link = false;
  bool regular = false;
  uint64_t links = 0;            // names the file has (hard links)
  bool ownedByThisUser = false;  // the process's effective user owns it
};
TPathFacts LookAt(const std::string& path);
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

// Creates path for writing. Fails when anything has that name, a dangling link included.
TNativeFile CreateExclusive(const std::string& path, TNewFileAccess access);
// As CreateExclusive, under prefix plus a random tail; path receives the name made.
TNativeFile CreateExclusiveRandom(const std::string& prefix, TNewFileAccess access,
                                  std::string& path);
// Gives existing a second name (same file, nothing copied); fails when the name exists.
// As above, under prefix plus a random tail; path receives the name made.
bool LinkExclusiveRandom(const std::string& existing, const std::string& prefix, std::string& path);
// Opens an existing regular file for writing; a link at its name is refused.
TNativeFile OpenExistingForWriting(const std::string& path);
// One more handle on the same open file (same position), closed on its own.
TNativeFile Duplicate(TNativeFile file);

bool WriteAll(TNativeFile file, const void* data, size_t size);
std::optional<uint64_t> Position(TNativeFile file);
bool Truncate(TNativeFile file, uint64_t size);
// Flushes the file's data and size to the disk.
bool SyncFile(TNativeFile file);
bool CloseFile(TNativeFile file);
// True when file has no permission bits for others and, with OwnerOnly, none for the group.
bool SetAccess(TNativeFile file, TNewFileAccess access);
// The owner where the system allows it, then the permission bits.
bool SetIdentity(TNativeFile file, const TFileIdentity& identity);

// Renames from to to, replacing what to names (a link there is replaced, never followed).
bool ReplaceFile(const std::string& from, const std::string& to);
// Renames from to to only when nothing has the name to; fails otherwise and changes nothing.
bool PublishWithoutReplacing(const std::string& from, const std::string& to);
// Makes the entries of the folder holding path (a rename, a new file) survive a power cut.
bool SyncFolderOf(const std::string& path);
// Removes the name path (a link itself, never what it names). True when nothing is left there.
bool RemoveName(const std::string& path);

// The reason the last failing call of this thread gave.
std::string LastErrorText();
// The last failure was the folder refusing a new entry (no permission, read-only medium).
bool LastErrorIsFolderRefusal();
// The last failure was a name that exists already.
bool LastErrorIsNameTaken();

}  // namespace file_system
