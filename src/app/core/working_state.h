#pragma once
// The working state of the program: what the configuration window fills and every other
// window and job reads. One instance for the process (Work()).

#include <cstdint>
#include <memory>
#include <string>

#include "db.h"

class TBackup;

inline const std::string AppTitle = "Kervolund Recovery Tool";
inline const std::string AppName = "kervolund";

struct TWorkingState {
  int32_t dbType = 1;  // 1 SQL Server, 2 Access; other values match neither
  std::string pd_db_name = "vindle";
  uint8_t pwd_ver = 1;  // 1 DefaultConnectionString, 2 AlternateConnectionString
  bool setRestrictedUser = true;
  bool bakSave = false;
  std::string Edit1;      // SQL Server instance or Access file path
  std::string Edit2;      // login
  std::string Edit3;      // password
  bool CheckBox2 = true;  // use the built-in connection strings
  bool CheckBox1 = true;  // the server runs on this computer

  std::unique_ptr<TDbConnection> ADOConnection1;
  TDbCommand ADOCommand1;
  TDbDataSet ADODataSet1;

  std::unique_ptr<TBackup> Backup;  // replaced at every OK press
  std::string baseVersion;          // version of the product database; empty when unknown

  TWorkingState();
  ~TWorkingState();
};

TWorkingState& Work();
