#pragma once
// The restore worker: runs TBackupEngine::RunRestoreSteps on its own thread and closes the wait
// window.

#include <cstdint>
#include <string>

#include "backup.h"
#include "thread.h"

// A database file as the server lists it.
struct TDatabaseFile {
  std::string name;  // logical file name
  std::string path;  // physical file path
};

// Runs one restore on a worker thread that it owns and joins before it is destroyed.
class TRestoreJob {
 public:
  TRestoreJob(TBackupEngine* parent, TDbCommand* cmd, TDbDataSet* dataset, std::string filename,
              IWaitWindow* wf, TDbKind databaseType, std::string accessDB);
  ~TRestoreJob();
  TRestoreJob(const TRestoreJob&) = delete;
  TRestoreJob& operator=(const TRestoreJob&) = delete;

  void Start() { thread_.Start(); }
  // Blocks until the job has ended.
  void WaitFor() { thread_.WaitFor(); }

  // Valid once WaitFor has returned.
  int32_t error = 0;

 private:
  void Execute();

  IWaitWindow* waitWindow;
  TDbCommand* cmd;
  TDbDataSet* dataset;
  std::string filename;
  TBackupEngine* parent;
  TDbKind databaseType;
  std::string accessDB;
  // Last: made after and gone before everything the job reads.
  TWorkerThread thread_{[this] { Execute(); }};
};

// Names of the server's own databases, which no archive may replace.
bool IsSystemDatabaseName(const std::string& name);
// Whether a restore may write the database of this name: not a system database, and nothing
// that would turn the file names made from it into other paths.
bool IsRestorableDatabaseName(const std::string& name);
