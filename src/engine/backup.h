#pragma once
// The engine object: backup settings, the restore password, and the backup and restore jobs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive_format.h"
#include "db.h"
#include "job_progress.h"
#include "job_ui.h"
#include "password_block.h"

struct TBackupSettings {
  std::string workingFolder;     // working folder: where the server writes and reads its dumps
  std::string archiveFolder;     // archive folder
  std::string passwordBlockHex;  // stored password block, 256 hexadecimal digits
};

// Working values a job reads. The windows copy them from the working state before a job;
// nothing changes them while it runs.
struct TJobContext {
  TDbKind dbType = TDbKind::SqlServer;
  std::string accessDB;  // Access database file
  std::string baseVersion;
  bool setRestrictedUser = true;
  bool keepRestoreDump = false;  // the restore leaves its dump in the working folder
  // The server checks every page's checksum while it reads (BACKUP ... WITH CHECKSUM).
  bool verifyPageChecksums = false;
  IJobUi* ui = nullptr;              // wait window and message box; a console one when null
  IJobProgress* progress = nullptr;  // progress display and stop requests; none when null
};

// What a failed restore leaves that the user must act on; empty texts when nothing.
struct TRestoreAftermath {
  std::string restrictedDatabase;  // could not be opened to all users again
  std::string keptDump;  // the Access file was partly overwritten; what it should hold is here
};

class TBackupEngine {
 public:
  TBackupSettings backupSettings;
  TPasswordBlock passwordBlock{};
  std::string restorePassword;  // password a restore checks; empty stands for ArchivePassPhrase
  TJobContext ctx;
  // SQL Server: the database a restore writes, when not the one the archive names. Its files
  // then get names of their own beside the server's data files. Empty: the archive's database.
  std::string restoreAs;
  // What the last restore left for the user to act on.
  TRestoreAftermath aftermath;

  TBackupEngine() = default;
  ~TBackupEngine();
  TBackupEngine(const TBackupEngine&) = delete;
  TBackupEngine& operator=(const TBackupEngine&) = delete;

  // Backs up dbName into an archive under a wait window; returns the job's code (0 success).
  // archiveLocation: the archive folder, or with manual the archive file itself.
  int32_t MakeBackup(TDbCommand& command, const std::string& archiveLocation,
                     const std::string& workingFolder, bool manual, const std::string& dbName);
  // Restores an archive under a wait window, shows the outcome through ctx.ui and returns the
  // code (restoreAs chooses another database). local is kept for the callers; it changes
  // nothing.
  int32_t RestoreBackup(TDbCommand& command, TDbDataSet& dataset, const std::string& filename,
                        bool local);
  // The restore's file pipeline and database step; runs on the worker thread.
  int32_t RunRestoreSteps(TDbCommand& command, TDbDataSet& dataset, const std::string& filename,
                          TDbKind databaseType, const std::string& accessDB);
  // databaseName: the database the archive names, which the dump's files are named after.
  void RestoreOnServer(TDbCommand& command, TDbDataSet& dataset, const std::string& filename,
                       int32_t& restoreResult, TDbKind databaseType, const std::string& accessDB,
                       const std::string& databaseName);

  // 0 all read and a password block stored; 1 a folder query failed; 2 the password query
  // failed or gave nothing. Never throws.
  int32_t GetBackupSettings(TDbCommand& cmd, TDbDataSet& ds);
  // 0 when the header was read into fi, -1 otherwise.
  int ReadArchiveInfo(const std::string& filename, TArchiveInfo& fi);

  // nullopt for a password of more than 127 characters.
  std::optional<TPasswordBlock> EncryptPassword(const std::string& password) const;
  std::string DecryptPassword(const TPasswordBlock& block) const;
  std::string DecryptPasswordBytes(const TPasswordBlock& block) const;  // the password's bytes
  std::string BlockToHex(const TPasswordBlock& block) const;
  // nullopt when a character is not a hexadecimal digit.
  std::optional<std::vector<uint8_t>> HexToBlock(const std::string& hex) const;
};
