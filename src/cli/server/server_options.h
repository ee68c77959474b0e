#pragma once
// What backup, restore and test-restore are asked to do.

#include <optional>
#include <string>

#include "cli/base/cli_output.h"
#include "cli/report/run.h"
#include "cli/server/far_copies.h"
#include "cli/server/retention.h"
#include "cli/server/server_login.h"

inline constexpr const char* kDefaultDatabase = "vindle";

struct TBackupOptions {
  TDatabaseTarget target;
  std::string database = kDefaultDatabase;
  std::optional<std::string> workFolder, archiveFolder;
  bool verify = false;
  TRunOutputs outputs;
  bool checksum = false;
  bool spaceCheck = true;
  TRetentionPolicy policy;
  int lockWait = 0;
  TCopyOptions copies;  // --copy-to
};

struct TRestoreOptions {
  std::string archive;
  TDatabaseTarget target;
  std::optional<std::string> as;
  bool replace = false;  // --as may replace a database that exists
  std::optional<std::string> workFolder;
  TRunOutputs outputs;
  bool spaceCheck = true;
  int lockWait = 0;
  std::optional<std::string> from;  // a place of the second copy that holds the archive
  // With --from a remote: the archive as the place names it (archive is then its download).
  std::optional<std::string> archiveAtPlace;
};

int RunBackup(const TBackupOptions& options, TCliOutput io);
int RunRestore(const TRestoreOptions& options, TCliOutput io);
int RunTestRestore(const TRestoreOptions& options, TCliOutput io);
