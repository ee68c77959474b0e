#pragma once
// Exit codes of krt-archive. Scripts and schedulers act on the numbers (the manual page and the
// README list them), so they never change.

enum TExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,              // the output could not be written, settings missing, ...
  kExitUsage = 2,                // wrong command line
  kExitUnreadable = 3,           // file missing, unreadable, truncated header, not an archive
  kExitWrongPassword = 4,        // the password does not match the archive's password block
  kExitDamagedPayload = 5,       // the payload does not decrypt and inflate into a whole stream
  kExitConnect = 6,              // the server or the Access file cannot be reached
  kExitBackupFailed = 7,         // the backup job failed (its code is printed)
  kExitRestoreFailed = 8,        // the restore job failed (its code is printed)
  kExitVerifyFailed = 9,         // the new archive does not read back whole
  kExitFolderBusy = 10,          // another run holds the archive folder
  kExitNoSpace = 11,             // the estimate does not fit the free space
  kExitUsersConnected = 12,      // product users are connected
  kExitCheckFailed = 13,         // the test restore's database does not read
  kExitRetentionFailed = 14,     // an old archive could not be removed
  kExitTargetExists = 15,        // restore --as names a database that exists
  kExitTemporaryLeft = 16,       // a temporary (a dump) could not be deleted
  kExitLastRunFailed = 17,       // status: the last run of a database failed
  kExitArchiveTooOld = 18,       // status: no archive, or the newest is too old
  kExitLeftRestricted = 19,      // status: an interrupted restore left a database in
                                 // restricted-user access
  kExitConsistencyErrors = 20,   // DBCC CHECKDB reports consistency or allocation errors in the
                                 // test restore
  kExitRecordUnreadable = 21,    // status: the run record (or a restriction note) cannot be read
  kExitRestoredRestricted = 22,  // restore: the data was restored, but the database could not be
                                 // opened to all users again
  kExitCopyFailed = 23,          // backup: the archive is made, but a second copy failed
  kExitCopyBehind = 24,          // status: a place of the second copy lacks archives it should hold
};
