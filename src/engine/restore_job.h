#pragma once
// The restore worker: runs TBackup::Restore2 on its own thread and closes the wait window.

#include <cstdint>
#include <string>

#include "backup.h"
#include "thread.h"

// A database file as the server lists it.
struct TDBInfo {
  std::string name;  // logical file name
  std::string path;  // physical file path
};

class TRestoreThread : public TThread {
 public:
  TRestoreThread(TBackup* parent, TDbCommand* cmd, TDbDataSet* dataset, std::string filename,
                 IWaitWindow* wf, int32_t databaseType, std::string accessDB);
  ~TRestoreThread() override;

  // Valid once WaitFor has returned.
  int32_t error = 0;

 protected:
  void Execute() override;

 private:
  IWaitWindow* WF;
  TDbCommand* cmd;
  TDbDataSet* dataset;
  std::string filename;
  TBackup* parent;
  int32_t databaseType;
  std::string accessDB;
};

// Names of the server's own databases, which no archive may replace.
bool IsSystemDatabaseName(const std::string& name);
