#pragma once
// The backup worker: dump, compress, encrypt, write the archive; closes the wait window.

#include <cstdint>
#include <string>

#include "backup.h"
#include "thread.h"

class TNewBackupThread : public TThread {
 public:
  // archiwum: the archive folder (a delimiter is added), or with manual the archive file.
  TNewBackupThread(TBackup* parent, TDbCommand* cmd, IWaitWindow* wf, const std::string& archiwum,
                   const std::string& roboczy, bool manual, std::string databaseName,
                   std::string companyName);
  ~TNewBackupThread() override;

  // Valid once WaitFor has returned.
  int32_t error = 0;
  // The archive the job wrote (or would have written).
  std::string ArchivePath() const;

 protected:
  void Execute() override;

 private:
  int32_t Run();
  int32_t step_ = 0;  // code of the step under way

  IWaitWindow* WF;
  TDbCommand* Cmd;
  TBackup* parent;
  std::string archiwum;
  std::string roboczy;
  std::string filename;   // dump: "bck" + timestamp + ".bak"
  std::string filename2;  // automatic archive: "bck" + timestamp + ".kbk"
  bool manual;
  std::string databaseName;
  std::string companyName;
  // Copied when the job is created; nothing changes them while it runs.
  int32_t dbType;
  std::string accessDB;
  std::string baseVersion;
};

// The name an archive has while it is written; it does not match "*.kbk".
std::string UnfinishedArchivePath(const std::string& archivePath);
