#pragma once
// The restore worker: runs one restore request on its own thread, closes the wait window and
// hands back the outcome.

#include <cstdint>
#include <string>

#include "common/thread.h"
#include "jobs/backup.h"

// A database file as the server lists it.
struct TDatabaseFile {
  std::string name;  // logical file name
  std::string path;  // physical file path
};

// Runs one restore on a worker thread that it owns and joins before it is destroyed.
class TRestoreJob {
 public:
  TRestoreJob(TDbCommand& cmd, TDbDataSet& dataset, TRestoreRequest request, IWaitWindow& wf);
  ~TRestoreJob();
  TRestoreJob(const TRestoreJob&) = delete;
  TRestoreJob& operator=(const TRestoreJob&) = delete;

  void Start() { thread_.Start(); }
  // Blocks until the job has ended.
  void WaitFor() { thread_.WaitFor(); }

  // Valid once WaitFor has returned.
  const TRestoreOutcome& Outcome() const { return outcome_; }

 private:
  void Execute();

  TDbCommand& cmd_;
  TDbDataSet& dataset_;
  const TRestoreRequest request_;
  IWaitWindow& waitWindow_;
  TRestoreOutcome outcome_;
  // Last: made after and gone before everything the job reads.
  TWorkerThread thread_{[this] { Execute(); }};
};

// The restore's file pipeline and database step; runs on the worker thread.
TRestoreOutcome RunRestoreSteps(TDbCommand& command, TDbDataSet& dataset,
                                const TRestoreRequest& request);
// The database step: the dump restored on the server, or made the Access file. archiveDatabase
// names the dump's files. Returns the step's result and notes in outcome what the user must know
// beyond it; a failing statement raises.
TRestoreResult RestoreOnServer(TDbCommand& command, TDbDataSet& dataset,
                               const std::string& dumpPath, const std::string& archiveDatabase,
                               const TRestoreRequest& request, TRestoreOutcome& outcome);

// Names of the server's own databases, which no archive may replace.
bool IsSystemDatabaseName(const std::string& name);
// Whether a restore may write the database of this name: not a system database, and nothing
// that would turn the file names made from it into other paths.
bool IsRestorableDatabaseName(const std::string& name);
