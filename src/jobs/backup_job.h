#pragma once
// The backup worker: dump, compress, encrypt, write the archive; closes the wait window.

#include <cstdint>
#include <optional>
#include <string>

#include "archive/datetime.h"
#include "archive/file_stream.h"
#include "common/replacing_file.h"
#include "common/thread.h"
#include "jobs/backup.h"
#include "jobs/job_results.h"

// Runs one backup on a worker thread that it owns and joins before it is destroyed.
class TBackupJob {
 public:
  // archiveLocation: the archive folder (a delimiter is added), or with manual the archive file.
  TBackupJob(TBackupEngine* parent, TDbCommand* cmd, IWaitWindow* wf,
             const std::string& archiveLocation, const std::string& workingFolder, bool manual,
             std::string databaseName, std::string companyName);
  ~TBackupJob();
  TBackupJob(const TBackupJob&) = delete;
  TBackupJob& operator=(const TBackupJob&) = delete;

  void Start() { thread_.Start(); }
  // Blocks until the job has ended.
  void WaitFor() { thread_.WaitFor(); }

  // Valid once WaitFor has returned.
  const TBackupOutcome& Outcome() const { return outcome_; }
  // The archive the job wrote (or would have written).
  std::string ArchivePath() const;

 private:
  struct TFiles {
    std::string dump, tmp, enc, archive;
  };
  // Where the pass over the dump ends: in the archive, or when a later stage cannot begin, in
  // the file of the last stage that can.
  enum class TPassEnd { CompressedDump, EncryptedDump, Archive };
  void Execute();
  TBackupResult Run();
  bool DumpOnServer(const std::string& dumpPath);  // false: the server refused the statement
  // Steps 3 to 16 in one pass over the dump.
  TBackupResult MakeArchive(const TFiles& files, TDateTime now, bool copyInPass);
  // code, with the failure's cause noted for the outcome.
  TBackupResult Fail(TBackupResult code, std::string detail);
  // The archive header; Ok, or the code of the part that could not be written.
  // why: what went wrong, for the outcome's detail.
  TBackupResult WriteHeader(TFileStream& out, TDateTime now, std::string& why);
  TReplacingFile::TOptions ArchiveFileOptions() const;
  TBackupResult step_ = TBackupResult::Ok;  // code of the step under way
  TBackupOutcome outcome_;

  IWaitWindow* waitWindow;
  TDbCommand* command;
  TBackupEngine* parent;
  std::string archiveLocation;
  std::string workingFolder;
  std::string dumpFileName;     // dump: "bck" + timestamp + ".bak"
  std::string archiveFileName;  // automatic archive: "bck" + timestamp + ".kbk"
  bool manual;
  std::string databaseName;
  std::string companyName;
  // Copied when the job is created; nothing changes them while it runs.
  TDbKind dbType;
  std::string accessDB;
  std::string baseVersion;
  // Last: made after and gone before everything the job reads.
  TWorkerThread thread_{[this] { Execute(); }};
};
