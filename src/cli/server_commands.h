#pragma once
// The commands of krt-archive that talk to a database: backup, restore and test-restore. They
// link the engine and the database layer, never the windows.

#include <string>

#include "archive_commands.h"

inline constexpr int kExitConnect = 6;           // the server or the Access file cannot be reached
inline constexpr int kExitBackupFailed = 7;      // the backup job failed (its code is printed)
inline constexpr int kExitRestoreFailed = 8;     // the restore job failed (its code is printed)
inline constexpr int kExitVerifyFailed = 9;      // the new archive does not read back whole
inline constexpr int kExitFolderBusy = 10;       // another run holds the archive folder
inline constexpr int kExitNoSpace = 11;          // the estimate does not fit the free space
inline constexpr int kExitUsersConnected = 12;   // product users are connected
inline constexpr int kExitCheckFailed = 13;      // the test restore's database does not read
inline constexpr int kExitRetentionFailed = 14;  // an old archive could not be removed
inline constexpr int kExitTargetExists = 15;     // restore --as names a database that exists
inline constexpr int kExitTemporaryLeft = 16;    // a temporary (a dump) could not be deleted
inline constexpr int kExitLastRunFailed = 17;    // status: the last run of a database failed
inline constexpr int kExitArchiveTooOld = 18;    // status: no archive, or the newest is too old
inline constexpr int kExitLeftRestricted = 19;   // status: an interrupted restore left a database
                                                 // in restricted-user access
// DBCC CHECKDB reports consistency or allocation errors in the test restore.
inline constexpr int kExitConsistencyErrors = 20;

// A server run that a stop request cut short throws this once it has recorded and said what the
// stop changed; what it made goes as it unwinds, and the caller then ends the process as the
// request asked. A run that finished before it saw the stop returns its outcome.
struct TStoppedOnRequest {};

bool IsServerCommand(const std::string& command);
// argv[1] is the command. Throws TStoppedOnRequest.
int RunServerCommand(int argc, char** argv, TCliOutput io);

// krt-archive status: argv[1] is "status".
int RunStatusCommand(int argc, char** argv, TCliOutput io);
