#pragma once
// Result codes of the backup and the restore. Users see the numbers (in messages and in the
// console tool's output), so they never change.

#include <cstdint>
#include <string>

// Named after the step that failed. Steps 8 to 13 write the archive header in the order 8, 13,
// 9, 11, 12.
enum class TBackupResult : int32_t {
  Ok = 0,
  ServerOrCopyFailed = 1,    // the server's backup statement or the Access copy failed
  CompressedFileFailed = 2,  // opening the dump or creating the compressed dump
  CompressionFailed = 3,
  EncryptedFileFailed = 4,  // opening the compressed dump or creating the encrypted one
  KeyDerivationFailed = 5,
  EncryptionFailed = 6,
  ArchiveFileFailed = 7,   // opening the encrypted dump or creating the archive
  ArchiveStartFailed = 8,  // magic, kind letter and header version
  ArchiveDateFailed = 9,
  TemporaryFileLeft = 10,  // the archive was made; a temporary file could not be deleted
  VersionsFailed = 11,
  PasswordOrDataFailed = 12,  // password block, payload and putting the archive in place
  DatabaseNameTooLong = 13,   // also writing the name fields
};

enum class TRestoreResult : int32_t {
  Ok = 0,
  TemporaryFileLeft = 10,  // restored; a temporary file could not be deleted
  ArchiveUnreadable = 21,
  DecryptionFailed = 22,
  DecompressionFailed = 23,
  StatementFailed = 24,  // the database step raised an error
  WrongPassword = 25,
  WrongPasswordFormat2 = 251,  // the same, for a header of version 2
  NotAnArchiveOfThisKind = 26,
  NoAccessDatabase = 27,  // Access mode: the archive does not hold an Access database
  AccessArchiveOnSqlServer = 271,
  AccessFileNotReplaced = 52,
  EmptyFileList = 280,
  NoLogicalFile = 281,
  NoMatchingFiles = 282,
  DatabaseCheckFailed = 283,  // the database could not be found or created
};

constexpr int32_t Code(TBackupResult result) { return static_cast<int32_t>(result); }
constexpr int32_t Code(TRestoreResult result) { return static_cast<int32_t>(result); }

// What a failed restore leaves that the user must act on; empty texts when nothing.
struct TRestoreAftermath {
  std::string restrictedDatabase;  // could not be opened to all users again
  std::string keptDump;  // the Access file was partly overwritten; what it should hold is here
};

// What a job ended with. detail is the cause of a failure as the system or the server put it
// (the stage that failed and the system's error text, or the server's error number and
// message); empty when nothing is known beyond the code. It is shown after the code's own
// text, never instead of it. For code 10 it names the temporaries left, one "path: reason" a
// line. connectionLost: the failing statement lost the server.
struct TBackupOutcome {
  int32_t code = 0;
  std::string detail;
  std::string archive;  // the archive the backup put in place; empty when it put none
  bool connectionLost = false;
  bool stopped = false;  // it failed because a stop was asked for
};

struct TRestoreOutcome {
  int32_t code = 0;
  std::string detail;
  TRestoreAftermath aftermath;
  bool connectionLost = false;
  bool stopped = false;  // it failed because a stop was asked for
};
