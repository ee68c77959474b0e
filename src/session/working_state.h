#pragma once
// The working state of the program: what the configuration window fills and every other
// window and job reads. One instance for the process (Work()).

#include <cstdint>
#include <memory>
#include <string>

#include "common/app_names.h"
#include "db/db.h"

class TBackupEngine;

struct TWorkingState {
  TDbKind dbType = TDbKind::SqlServer;
  std::string productDatabaseName = "vindle";
  std::string companyName;  // as the company list shows it; empty when no company was chosen
  uint8_t connectionStringVersion = 1;  // 1 DefaultConnectionString, 2 AlternateConnectionString
  bool setRestrictedUser = true;
  bool keepRestoreDump = false;  // the restore leaves its dump in the working folder
  std::string serverOrFile;      // SQL Server instance or Access file path
  std::string sqlLogin;
  std::string sqlPassword;
  bool useBuiltInConnectionStrings = true;
  bool serverIsLocal = true;
  // The work connection does not check the server's certificate: the user trusts this server.
  bool serverTrustedUnchecked = false;

  std::unique_ptr<TDbConnection> dbConnection;
  TDbCommand dbCommand;
  TDbDataSet dbDataSet;

  std::unique_ptr<TBackupEngine> backupEngine;  // replaced at every OK press
  std::string baseVersion;  // version of the product database; empty when unknown

  TWorkingState();
  ~TWorkingState();
};

TWorkingState& Work();
