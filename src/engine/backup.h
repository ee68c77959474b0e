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

struct TBckSettings {
  std::string roboczy;  // working folder: where the server writes and reads its dumps
  std::string folder;   // archive folder
  std::string encpwd;   // stored password block, 256 hexadecimal digits
};

// Working values a job reads. The windows copy them from the working state before a job;
// nothing changes them while it runs.
struct TJobContext {
  int32_t dbType = 1;    // 1 SQL Server, 2 Access
  std::string accessDB;  // Access database file
  std::string baseVersion;
  bool setRestrictedUser = true;
  bool bakSave = false;
  IJobUi* ui = nullptr;              // wait window and message box; a console one when null
  IJobProgress* progress = nullptr;  // progress display and stop requests; none when null
};

// What a failed restore leaves that the user must act on; empty texts when nothing.
struct TRestoreAftermath {
  std::string restrictedDatabase;  // could not be opened to all users again
  std::string keptDump;  // the Access file was partly overwritten; what it should hold is here
};

class TBackup {
 public:
  TBckSettings bckset;
  TEncPWD2 epwd{};
  std::string pwd;  // password a restore checks; empty stands for ArchivePassPhrase
  TJobContext ctx;
  // SQL Server: the database a restore writes, when not the one the archive names. Its files
  // then get names of their own beside the server's data files. Empty: the archive's database.
  std::string restoreAs;
  // What the last restore left for the user to act on.
  TRestoreAftermath aftermath;

  TBackup() = default;
  ~TBackup();
  TBackup(const TBackup&) = delete;
  TBackup& operator=(const TBackup&) = delete;

  // Backs up dbName into an archive under a wait window; returns the job's code (0 success).
  // archiwum: the archive folder, or with manual the archive file itself.
  int32_t MakeBackup(TDbCommand& Cmd, const std::string& archiwum, const std::string& roboczy,
                     bool manual, const std::string& dbName);
  // Restores an archive under a wait window, shows the outcome through ctx.ui and returns the
  // code (restoreAs chooses another database). local is kept for the callers; it changes
  // nothing.
  int32_t ReBackup(TDbCommand& Cmd, TDbDataSet& dataset, const std::string& filename, bool local);
  // The restore's file pipeline and database step; runs on the worker thread.
  int32_t Restore2(TDbCommand& Cmd, TDbDataSet& dataset, const std::string& filename,
                   int32_t databaseType, const std::string& accessDB);
  // databaseName: the database the archive names, which the dump's files are named after.
  void RestoreLAN(TDbCommand& Cmd, TDbDataSet& dataset, const std::string& filename,
                  int32_t& restoreResult, int32_t databaseType, const std::string& accessDB,
                  const std::string& databaseName);

  // 0 all read and a password block stored; 1 a folder query failed; 2 the password query
  // failed or gave nothing. Never throws.
  int32_t GetBackupSettings(TDbCommand& cmd, TDbDataSet& ds);
  // 0 when the header was read into fi, -1 otherwise.
  int GetFIleInfo(const std::string& filename, TFileInfo& fi);

  // nullopt for a password of more than 127 characters.
  std::optional<TEncPWD2> EncPWD2(const std::string& password) const;
  std::string DeEncPWD2(const TEncPWD2& block) const;
  std::string DeEncPWDRBS(const TEncPWD2& block) const;  // the password's bytes
  std::string BlockToHex(const TEncPWD2& block) const;
  // nullopt when a character is not a hexadecimal digit.
  std::optional<std::vector<uint8_t>> HexToBlock(const std::string& hex) const;
};
