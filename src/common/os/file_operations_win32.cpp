// windows.h first: the others need its types.
#include <windows.h>

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
// windows.h names ReplaceFileW so; ours is the seam's.
#undef ReplaceFile

#include <cwchar>
#include <memory>

#include "common/os/file_operations.h"
#include "common/os/wide_text.h"

namespace file_system {

namespace {

using os::Narrow;
using os::Wide;

// TNativeFile carries a HANDLE's bits unchanged; Native maps INVALID_HANDLE_VALUE, the failure
// value of CreateFileW, to kNoFile, so the open calls below report failure with that one value.
HANDLE Handle(TNativeFile file) { return reinterpret_cast<HANDLE>(file); }
TNativeFile Native(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<TNativeFile>(handle);
}

// Every open lets others read, write, rename and delete the file meanwhile, so one holder does not
// block a replacing move or a removal by another.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Lets TOwnedHandle close a handle when it leaves scope; unique_ptr never passes null to it, which
// is why OpenForFacts stores a failed open as nullptr.
struct THandleCloser {
  void operator()(void* h) const { ::CloseHandle(h); }
};
using TOwnedHandle = std::unique_ptr<void, THandleCloser>;

// The SID of the user this process runs as, in its text form; empty when it cannot be read.
std::wstring ThisUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  const TOwnedHandle owned(token);
  // This first call fails by design and only reports the size the TokenUser record needs; the
  // buffer takes at least one byte so a zero size still gives a valid allocation.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size ? size : 1]);
  if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text))
    return {};
  // The text was allocated by ConvertSidToStringSidW and is copied out before LocalFree releases
  // it.
  std::wstring sid = text;
  ::LocalFree(text);
  return sid;
}

// Owner-only files and folders get a protected list of their own: this user alone,
// nothing inherited from the folder. The others keep what the folder's list gives them.
struct TPrivateSecurity {
  // No descriptor until the constructor makes one; bInheritHandle FALSE keeps the handle from
  // child processes.
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  explicit TPrivateSecurity(TNewFileAccess access) {
    // OwnerAndGroup keeps the folder's list: that is where a server's account is let in.
    if (access != TNewFileAccess::OwnerOnly) return;
    const std::wstring user = ThisUserSid();
    // Without the SID no descriptor is made, Get stays null and the file takes the folder's list
    // like the other kinds.
    if (user.empty()) return;
    // A protected (P) list with a single allow entry giving full file access (FA) to this user's
    // SID, so no inherited entry applies.
    const std::wstring list = L"D:P(A;;FA;;;" + user + L")";
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(list.c_str(), SDDL_REVISION_1,
                                                               &descriptor, nullptr))
      attributes.lpSecurityDescriptor = descriptor;
  }
  // The descriptor came from the conversion call and is freed here; copying is deleted so it is
  // freed once.
  ~TPrivateSecurity() {
    if (descriptor) ::LocalFree(descriptor);
  }
  TPrivateSecurity(const TPrivateSecurity&) = delete;
  TPrivateSecurity& operator=(const TPrivateSecurity&) = delete;
  // Null unless the descriptor was made, and a null pointer gives CreateFileW and CreateDirectoryW
  // their default, inherited list.
  SECURITY_ATTRIBUTES* Get() { return descriptor ? &attributes : nullptr; }
};

// FILE_READ_ATTRIBUTES suffices for GetFileInformationByHandle; backup semantics is needed to open
// a folder at all, and without followLinks the reparse point itself is opened instead of its
// target.
TOwnedHandle OpenForFacts(const std::string& path, bool followLinks) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                 OPEN_EXISTING, flags, nullptr);
  return TOwnedHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// Worked example: ticks of 116444736010000000 is ten million steps past the 1970 start, so (ticks
// - offset) * 100 gives 1000000000 ns, one second.
int64_t UnixNanoseconds(const FILETIME& time) {
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  // FILETIME counts 100 ns steps from 1601.
  return (ticks - 116444736000000000LL) * 100;
}

// A failed query gives a default TPathFacts, so callers see the path as absent. A reparse point
// counts only as a link, never also as a folder or regular file, and regular further needs a disk
// file type.
TPathFacts FactsOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return {};
  TPathFacts facts;
  facts.exists = true;
  facts.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts.folder = !facts.link && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.regular = !facts.link && !facts.folder && ::GetFileType(h) == FILE_TYPE_DISK;
  facts.links = info.nNumberOfLinks;
  // Access is decided by the file's list, not by an owner's bits: what this program makes is
  // its user's.
  facts.ownedByThisUser = true;
  facts.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts.modified = UnixNanoseconds(info.ftLastWriteTime);
  const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Unix-style bits made from the attributes for callers that check them: a folder is 0700, a
  // read-only file 0400, any other 0600.
  facts.permissions = facts.folder ? 0700 : readOnly ? 0400 : 0600;
  // Volume serial plus 64-bit file index names the file itself, so two paths or hard links to one
  // file give the same key.
  facts.key = {info.dwVolumeSerialNumber,
               (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return facts;
}

// Eight random bytes each pick one of 62 characters by b % 62; a byte of 200 gives index 14, the
// letter o.
std::string RandomTail() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[8] = {};
  if (!BCRYPT_SUCCESS(
          ::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    // Only the name is at stake: the exclusive create still refuses one that is taken.
    const uint64_t seed = ::GetTickCount64() ^ (uint64_t{::GetCurrentProcessId()} << 32);
    for (size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(seed >> (8 * i));
  }
  std::string tail;
  for (unsigned char b : bytes) tail += kLetters[b % (sizeof kLetters - 1)];
  return tail;
}

bool IsNameTaken(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Refuses what is no regular file, or a link when links are refused.
TNativeFile KeepRegular(HANDLE h, bool refuseLinks) {
  if (h == INVALID_HANDLE_VALUE) return kNoFile;
  const TPathFacts facts = FactsOf(h);
  // Passes any regular file; with refuseLinks false it also passes any other non-link. On refusal
  // the handle is closed and the last error tells a link from another kind.
  if (facts.regular || (!refuseLinks && !facts.link)) return Native(h);
  ::CloseHandle(h);
  ::SetLastError(facts.link ? ERROR_CANT_RESOLVE_FILENAME : ERROR_INVALID_PARAMETER);
  return kNoFile;
}

// The byte the locks take: far beyond any end, so a lock never stops a reader.
constexpr DWORD kLockOffsetHigh = 0x40000000;

}  // namespace

// LookAt opens the path without following a final link, so a link reports itself; LookThrough
// follows it and reports the target. A path that cannot be opened gives default facts.
TPathFacts LookAt(const std::string& path) {
  const TOwnedHandle h = OpenForFacts(path, false);
  return h ? FactsOf(h.get()) : TPathFacts{};
}

TPathFacts LookThrough(const std::string& path) {
  const TOwnedHandle h = OpenForFacts(path, true);
  return h ? FactsOf(h.get()) : TPathFacts{};
}

// Reports on an already open handle, which describes whatever that open reached.
TPathFacts LookAt(TNativeFile file) { return FactsOf(Handle(file)); }

// False for a missing path: only something present that is not a regular file, after links are
// followed, counts.
bool HoldsNoRegularFile(const std::string& path) {
  const TPathFacts facts = LookThrough(path);
  return facts.exists && !facts.regular;
}

// Only a regular file reached through links has an identity; it carries the made-up permission
// bits and zeros in the remaining two places.
std::optional<TFileIdentity> IdentityOf(const std::string& path) {
  const TPathFacts facts = LookThrough(path);
  if (!facts.regular) return std::nullopt;
  return TFileIdentity{facts.permissions, 0, 0};
}

std::optional<std::string> FollowLinks(const std::string& path) {
  // A path that is no link comes back as given, not resolved further.
  if (!LookAt(path).link) return path;
  const TOwnedHandle h = OpenForFacts(path, true);
  if (!h) return std::nullopt;
  std::wstring target(MAX_PATH, L'\0');
  // GetFinalPathNameByHandleW returns the length without the terminator when the name fits, or the
  // needed size with it when not. Example: a 300-character name first returns 301 from the
  // 260-wide buffer, the buffer grows to 301, the second call returns 300, and 300 < 301 ends the
  // loop.
  for (;;) {
    const DWORD size =
        ::GetFinalPathNameByHandleW(h.get(), target.data(), static_cast<DWORD>(target.size()), 0);
    if (size == 0) return std::nullopt;
    if (size < target.size()) {
      target.resize(size);
      break;
    }
    target.resize(size);
  }
  // The name comes back in its long form, \\?\C:\...
  if (target.rfind(L"\\\\?\\UNC\\", 0) == 0)
    target = L"\\\\" + target.substr(8);
  else if (target.rfind(L"\\\\?\\", 0) == 0)
    target = target.substr(4);
  // Example: \\?\UNC\srv\share\a becomes \\srv\share\a, and \\?\C:\a becomes C:\a.
  return Narrow(target);
}

// CREATE_NEW fails with ERROR_FILE_EXISTS when anything holds the name, so a returned file is
// always a new one. READ_CONTROL and WRITE_DAC let SetAccess change its list later through this
// handle.
TNativeFile CreateExclusive(const std::string& path, TNewFileAccess access) {
  TPrivateSecurity security(access);
  // Its list may change before it is put in place (SetAccess).
  const HANDLE h =
      ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                    kShareAll, security.Get(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return Native(h);
}

TNativeFile CreateExclusiveRandom(const std::string& prefix, TNewFileAccess access,
                                  std::string& path) {
  // Up to 100 names; a taken name leads to another try, while any other failure or a success
  // returns at once. path holds the last name tried, also on failure.
  for (int tries = 0; tries < 100; ++tries) {
    path = prefix + RandomTail();
    const TNativeFile file = CreateExclusive(path, access);
    if (file != kNoFile || !IsNameTaken(::GetLastError())) return file;
  }
  return kNoFile;
}

bool LinkExclusiveRandom(const std::string& existing, const std::string& prefix,
                         std::string& path) {
  const std::wstring from = Wide(existing);
  for (int tries = 0; tries < 100; ++tries) {
    path = prefix + RandomTail();
    // A new hard link to existing under a fresh random name; as in CreateExclusiveRandom only a
    // taken name leads to another try, and path keeps the last name.
    if (::CreateHardLinkW(Wide(path).c_str(), from.c_str(), nullptr)) return true;
    if (!IsNameTaken(::GetLastError())) return false;
  }
  return false;
}

TNativeFile OpenForReading(const std::string& path, TLinks links) {
  // With Refuse the reparse point itself is opened, so a link is seen below instead of being
  // followed.
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (links == TLinks::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                 OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A folder opens only with backup semantics: say what is in the way.
    if (::GetLastError() == ERROR_ACCESS_DENIED && LookThrough(path).folder) NoteFolderInTheWay();
    return kNoFile;
  }
  // The handle is the link's own; close it and report the link as unresolvable.
  if (links == TLinks::Refuse && FactsOf(h).link) {
    ::CloseHandle(h);
    ::SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return kNoFile;
  }
  return Native(h);
}

TNativeFile OpenExistingForWriting(const std::string& path) {
  const HANDLE h =
      ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // Links are always refused here, and so is anything that is not a regular file, since the open
  // never follows a final link.
  return KeepRegular(h, true);
}

// OPEN_ALWAYS makes the file when missing, and only then does the security from access apply; an
// existing file keeps its list.
TNativeFile OpenForAppending(const std::string& path, TLinks links, TNewFileAccess access) {
  TPrivateSecurity security(access);
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (links == TLinks::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // Append access only: every write lands at the end, whoever else appends.
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | FILE_APPEND_DATA, kShareAll,
                                 security.Get(), OPEN_ALWAYS, flags, nullptr);
  return KeepRegular(h, links == TLinks::Refuse);
}

// A second handle to the same open file with the same access, not inheritable; closing one leaves
// the other open, and the two share one file position.
TNativeFile Duplicate(TNativeFile file) {
  HANDLE copy = nullptr;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, Handle(file), self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return kNoFile;
  return Native(copy);
}

int64_t ReadSome(TNativeFile file, void* buffer, size_t size) {
  DWORD got = 0;
  // ReadFile takes a DWORD count, so one call reads at most 1 GiB and a larger request returns a
  // short count. End of file gives 0, other failures -1.
  const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (!::ReadFile(Handle(file), buffer, want, &got, nullptr))
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}

int64_t ReadAt(TNativeFile file, uint64_t offset, void* buffer, size_t size) {
  // A read at an offset moves a synchronous handle's position: put it back.
  const auto position = Position(file);
  if (!position) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  const bool ok = ::ReadFile(Handle(file), buffer, want, &got, &at) != 0;
  // The error is taken before Seek, which may overwrite it, and restored on failure so callers see
  // the read's error. Reading past the end returns 0.
  const DWORD error = ::GetLastError();
  Seek(file, *position);
  if (!ok && error != ERROR_HANDLE_EOF) {
    ::SetLastError(error);
    return -1;
  }
  return ok ? got : 0;
}

bool WriteAll(TNativeFile file, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    const DWORD step = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    // A zero-byte write counts as failure, otherwise the loop could spin without progress.
    if (!::WriteFile(Handle(file), p, step, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

bool WriteAllAt(TNativeFile file, uint64_t offset, const void* data, size_t size) {
  const auto position = Position(file);
  if (!position) return false;
  // Seeks to offset and writes, then puts the position back even on failure; the write's error is
  // kept across the restoring Seek.
  const bool ok = Seek(file, offset) && WriteAll(file, data, size);
  const DWORD error = ::GetLastError();
  Seek(file, *position);
  ::SetLastError(error);
  return ok;
}

std::optional<uint64_t> Position(TNativeFile file) {
  LARGE_INTEGER at{};
  // Moving zero bytes from the current position reads the position without changing it.
  if (!::SetFilePointerEx(Handle(file), LARGE_INTEGER{}, &at, FILE_CURRENT)) return std::nullopt;
  return static_cast<uint64_t>(at.QuadPart);
}

bool Seek(TNativeFile file, uint64_t position) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(position);
  return ::SetFilePointerEx(Handle(file), to, nullptr, FILE_BEGIN) != 0;
}

// Sets the end of file to size; a larger size lengthens the file, a smaller one cuts it.
bool Truncate(TNativeFile file, uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(Handle(file), FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool SyncFile(TNativeFile file) { return ::FlushFileBuffers(Handle(file)) != 0; }

// Same flush as SyncFile: FlushFileBuffers writes data and metadata together.
bool SyncData(TNativeFile file) { return SyncFile(file); }

void StartWriteBack(TNativeFile, uint64_t, uint64_t) {
  // No such hint on Windows: its cache writes behind on its own.
}

// Reports kCopyNotHere for every call and touches neither file.
int64_t CopyBetween(TNativeFile, TNativeFile, size_t) { return kCopyNotHere; }

bool CloseFile(TNativeFile file) { return ::CloseHandle(Handle(file)) != 0; }

bool SetAccess(TNativeFile file, TNewFileAccess access) {
  // Owner-only: the protected list of a private file. Otherwise the folder's list again, inherited
  // (a file made private first and then put in place for everyone).
  TPrivateSecurity security(access);
  ACL empty{};
  // Owner-only uses the list inside the private descriptor; otherwise, and also for OwnerOnly when
  // that descriptor could not be made, list points to an ACL header with no entries, set up below.
  PACL list = security.Get() ? nullptr : &empty;
  BOOL present = FALSE, defaulted = FALSE;
  if (security.Get() && !::GetSecurityDescriptorDacl(security.Get()->lpSecurityDescriptor, &present,
                                                     &list, &defaulted))
    return false;
  // sizeof(ACL) is the header alone, so the list allows nothing by itself; marked unprotected, the
  // file then takes what its folder passes down.
  if (!security.Get() && !::InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return false;
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION | (security.Get() ? PROTECTED_DACL_SECURITY_INFORMATION
                                                  : UNPROTECTED_DACL_SECURITY_INFORMATION);
  // SetSecurityInfo returns its error instead of setting the last error; it is copied there so
  // LastErrorText and the LastErrorIs checks see it.
  const DWORD error =
      ::SetSecurityInfo(Handle(file), SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr);
  ::SetLastError(error);
  return error == ERROR_SUCCESS;
}

bool SetAccessOf(const std::string& path, TNewFileAccess access) {
  // The reparse flag makes a link's own list change, never its target's.
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), READ_CONTROL | WRITE_DAC, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const TOwnedHandle owned(h);
  return SetAccess(Native(h), access);
}

bool SetIdentity(TNativeFile file, const TFileIdentity&) {
  // A file made beside another gets the list the folder gives, as the one it replaces had.
  return SetAccess(file, TNewFileAccess::Usual);
}

// One byte at offset 0x40000000 << 32 is locked exclusively and at once; ERROR_LOCK_VIOLATION
// means another handle holds it (Busy), any other error is Failed.
TLockResult TryLock(TNativeFile file) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (::LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    return TLockResult::Locked;
  return ::GetLastError() == ERROR_LOCK_VIOLATION ? TLockResult::Busy : TLockResult::Failed;
}

// Same byte as TryLock, but waits until it is free.
bool Lock(TNativeFile file) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return ::LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}

// Must name the same byte and length as the lock to release it; a failure is ignored.
void Unlock(TNativeFile file) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  ::UnlockFileEx(Handle(file), 0, 1, 0, &at);
}

// Replaces any file at to; write-through returns only after the move is flushed to disk.
bool ReplaceFile(const std::string& from, const std::string& to) {
  return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Without MOVEFILE_REPLACE_EXISTING the move fails if to already exists, so nothing present is
// overwritten.
bool PublishWithoutReplacing(const std::string& from, const std::string& to) {
  return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool SyncFolderOf(const std::string&) {
  // The renames are written through and the folder's entries are journaled.
  return true;
}

bool RemoveName(const std::string& path) {
  const std::wstring name = Wide(path);
  // A link to a folder is removed as a folder, never what it names.
  const TPathFacts facts = LookAt(path);
  // A link whose attributes show a folder goes to RemoveDirectoryW, which removes the link;
  // everything else goes to DeleteFileW. A missing name counts as removed.
  const bool gone = facts.link && (::GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
                        ? ::RemoveDirectoryW(name.c_str())
                        : ::DeleteFileW(name.c_str());
  return gone || LastErrorIsMissing();
}

bool RemoveEmptyFolder(const std::string& path) {
  // A link is never removed here. A missing folder counts as success; a non-empty one fails.
  if (LookAt(path).link) return false;
  return ::RemoveDirectoryW(Wide(path).c_str()) != 0 || ::GetLastError() == ERROR_FILE_NOT_FOUND ||
         ::GetLastError() == ERROR_PATH_NOT_FOUND;
}

bool MakePrivateFolder(const std::string& path) {
  TPrivateSecurity security(TNewFileAccess::OwnerOnly);
  // CreateDirectoryW fails with ERROR_ALREADY_EXISTS when the name is taken, which
  // MakeTemporaryFolder retries on.
  return ::CreateDirectoryW(Wide(path).c_str(), security.Get()) != 0;
}

std::optional<std::string> MakeTemporaryFolder(const std::string& prefix) {
  // Up to 100 random names; only a taken name leads to another try, and the folder returned was
  // made by MakePrivateFolder.
  for (int tries = 0; tries < 100; ++tries) {
    const std::string path = prefix + RandomTail();
    if (MakePrivateFolder(path)) return path;
    if (!LastErrorIsNameTaken()) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> ListFolder(const std::string& path) {
  std::string pattern = path;
  if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\') pattern += '/';
  WIN32_FIND_DATAW entry{};
  const HANDLE find = ::FindFirstFileW(Wide(pattern + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<std::string> names;
  do {
    const std::string name = Narrow(entry.cFileName, std::wcslen(entry.cFileName));
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileW(find, &entry));
  // The loop ends when FindNextFileW fails; only ERROR_NO_MORE_FILES means the listing is
  // complete, any other error gives nullopt.
  const DWORD error = ::GetLastError();
  ::FindClose(find);
  if (error != ERROR_NO_MORE_FILES) return std::nullopt;
  return names;
}

bool FolderTakesNewFiles(const std::string& path) {
  // Only making a file tells: the read-only flag of a folder means nothing on Windows.
  std::string probe = path;
  if (!probe.empty() && probe.back() != '/' && probe.back() != '\\') probe += '/';
  probe += ".krt-probe-" + RandomTail();
  // CREATE_NEW with no sharing makes a fresh probe, and delete-on-close removes it when the handle
  // closes. Any failure, a taken name too, reads as the folder refusing files.
  const HANDLE h = ::CreateFileW(Wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

std::optional<uint64_t> FreeSpace(const std::string& path) {
  ULARGE_INTEGER available{};
  // Bytes available to this caller, which can be fewer than the volume's total free bytes under
  // quotas.
  if (!::GetDiskFreeSpaceExW(Wide(path).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

std::string LastErrorText() {
  // The error is read first and set again at the end, since the formatting and freeing calls may
  // change it.
  const DWORD error = ::GetLastError();
  wchar_t* text = nullptr;
  const DWORD size = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = size ? Narrow(text, size) : "error " + std::to_string(error);
  if (text) ::LocalFree(text);
  // Trailing line breaks, spaces and periods go, so "Access is denied.\r\n" becomes "Access is
  // denied". When the system has no text, error plus the number is used.
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  ::SetLastError(error);
  return out;
}

// Three errors count as refusal: denied access, a write-protected medium and an unsupported
// operation.
bool LastErrorIsFolderRefusal() {
  const DWORD error = ::GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
         error == ERROR_NOT_SUPPORTED;
}

bool LastErrorIsNameTaken() { return IsNameTaken(::GetLastError()); }

bool LastErrorIsMissing() {
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// These set the last error so a caller's later LastErrorText and LastErrorIs checks report the
// folder in the way or the unopened handle.
void NoteFolderInTheWay() { ::SetLastError(ERROR_DIRECTORY); }

void NoteNotOpen() { ::SetLastError(ERROR_INVALID_HANDLE); }

}  // namespace file_system
