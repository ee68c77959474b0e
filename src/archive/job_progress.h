#pragma once
// What a job tells a progress display while it runs, and how it learns that it should stop.
// The windows pass nothing; the console companion shows a progress line and stops on signals.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_stream.h"

enum class TJobStage {
  ServerBackup,  // the server writes the dump (size unknown)
  CopyDatabase,  // the Access file is copied into the working folder
  Compress,
  Encrypt,
  WriteArchive,
  ReadArchive,  // the payload is copied out of the archive
  Decrypt,
  Inflate,
  ServerRestore,  // the server restores the dump (size unknown)
  Verify,
};

// Short English name of a stage, for the console.
const char* StageName(TJobStage stage);

class IJobProgress {
 public:
  virtual ~IJobProgress() = default;
  // A new stage begins; totalBytes 0 when its size is not known.
  virtual void StageStarted(TJobStage stage, uint64_t totalBytes) = 0;
  // Bytes of the current stage done since the last call. Any thread.
  virtual void BytesDone(uint64_t bytes) = 0;
  // Files the job creates, as it names them (the lists of several calls add up); whoever runs
  // the job may remove them when the job does not end well.
  virtual void FilesNamed(const std::vector<std::string>& paths) = 0;
  // True once the job should end at the next buffer; the stage then fails like a read error.
  virtual bool StopRequested() const = 0;
  // How far the server's own step got, 0 to 100, as the server reports it. Any thread.
  virtual void ServerPercent(int percent) { (void)percent; }
  // False while a stop can no longer be honoured (the server is replacing a database, and a
  // cancelled restore would leave it unusable); true again once that step is over.
  virtual void StopAllowed(bool allowed) { (void)allowed; }
  // The work is over for now: a display takes its line away.
  virtual void Done() {}
};

// Passes reads through, counting them for the progress display, and fails once a stop is
// requested. With no progress it is a plain pass-through.
class TWatchedSource : public IByteSource {
 public:
  TWatchedSource(IByteSource& inner, IJobProgress* progress) : inner_(inner), progress_(progress) {}
  int64_t Read(void* buffer, size_t size) override;
  std::string ErrorText() const override;
  bool Stopped() const { return stopped_; }

 private:
  IByteSource& inner_;
  IJobProgress* progress_;
  bool stopped_ = false;
};

// Helpers that do nothing without a progress.
void ReportStage(IJobProgress* progress, TJobStage stage, uint64_t totalBytes);
void ReportFiles(IJobProgress* progress, const std::vector<std::string>& paths);

class TFileStream;
// CopyFileBytes in steps, counting them for the progress display and stopping between steps
// once a stop is requested.
bool CopyFileBytesWatched(TFileStream& in, TFileStream& out, uint64_t count,
                          IJobProgress* progress);
