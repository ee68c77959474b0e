#pragma once
// The engine object: backup settings, the restore password, and the backup and restore jobs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/job_progress.h"
#include "archive/password_block.h"
#include "common/platform.h"
#include "db/db.h"
#include "jobs/job_results.h"
#include "jobs/job_ui.h"

struct TBackupSettings {
  std::string workingFolder;     // working folder: where the server writes and reads its dumps
  std::string archiveFolder;     // archive folder
  std::string passwordBlockHex;  // stored password block, 256 hexadecimal digits
};

// Working values the backup reads. The windows copy them from the working state before a
// backup; nothing changes them while it runs.
struct TJobContext {
  TDbKind dbType = TDbKind::SqlServer;
  std::string accessDB;  // Access database file
  std::string baseVersion;
  // The server checks every page's checksum while it reads (BACKUP ... WITH CHECKSUM).
  bool verifyPageChecksums = false;
  IJobUi* ui = nullptr;              // wait window and message box; a console one when null
  IJobProgress* progress = nullptr;  // progress display and stop requests; none when null
};

// Everything one restore reads: the worker is given a copy and touches nothing the windows set.
struct TRestoreRequest {
  std::string archivePath;
  std::string password;  // checked against the archive; empty stands for ArchivePassPhrase
  std::string workingFolder;
  TDbKind dbType = TDbKind::SqlServer;
  std::string accessDB;  // Access database file
  // SQL Server: the database written, when not the one the archive names. Its files then get
  // names of their own beside the server's data files. Empty: the archive's database.
  std::string restoreAs;
  bool setRestrictedUser = true;
  // A stop may cancel the server's RESTORE: the database is a scratch one, dropped anyway.
  // Otherwise the RESTORE is never cancelled, since it would leave the database unusable.
  bool mayCancelRestore = false;
  bool keepDump = false;   // the dump stays in the working folder
  std::string tempFolder;  // where the temporaries are made; beside the archive when empty
  // Where the restore notes a database it restricts (see restricted_databases.h), and the
  // server named in the note; no note when empty.
  std::string restrictionNotesFolder;
  std::string serverName;
  IJobProgress* progress = nullptr;  // progress display and stop requests; none when null

  ~TRestoreRequest() { SecureWipe(password); }
};

// What reading the backup settings gave.
enum class TBackupSettingsOutcome {
  Read,               // the folders, and a password block stored
  FoldersUnreadable,  // a folder query failed
  NoPasswordBlock,    // the folders; the password query failed or found no block
};
struct TBackupSettingsRead {
  TBackupSettingsOutcome outcome = TBackupSettingsOutcome::Read;
  std::string reason;  // the failing query's; empty when none failed
};

class TBackupEngine {
 public:
  TBackupSettings backupSettings;
  TPasswordBlock passwordBlock{};
  std::string restorePassword;  // what the password prompt was given, until a restore takes it
  TJobContext ctx;

  TBackupEngine() = default;
  ~TBackupEngine();
  TBackupEngine(const TBackupEngine&) = delete;
  TBackupEngine& operator=(const TBackupEngine&) = delete;

  // Backs up dbName into an archive under a wait window (code 0 success).
  // archiveLocation: the archive folder, or with manual the archive file itself.
  TBackupOutcome MakeBackup(TDbCommand& command, const std::string& archiveLocation,
                            const std::string& workingFolder, bool manual,
                            const std::string& dbName);
  // Restores an archive under a wait window and shows the outcome through ctx.ui.
  TRestoreOutcome RestoreBackup(TDbCommand& command, TDbDataSet& dataset,
                                const TRestoreRequest& request);

  // Reads backupSettings from the company database's settings table. Never throws; a query
  // that fails leaves the fields it did not reach as they were.
  TBackupSettingsRead GetBackupSettings(TDbCommand& cmd, TDbDataSet& ds);

  // nullopt for a password of more than 127 characters.
  std::optional<TPasswordBlock> EncryptPassword(const std::string& password) const;
  std::string DecryptPassword(const TPasswordBlock& block) const;
  std::string DecryptPasswordBytes(const TPasswordBlock& block) const;  // the password's bytes
  std::string BlockToHex(const TPasswordBlock& block) const;
  // nullopt when a character is not a hexadecimal digit.
  std::optional<std::vector<uint8_t>> HexToBlock(const std::string& hex) const;
};
