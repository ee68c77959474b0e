/*
 * Provides the helpers behind the progress interface: console names for stages, a source wrapper
 * that counts bytes and turns a stop request into a read failure, reporting calls that accept a
 * null progress, and a file copy split into 16 MiB steps so progress and stop requests are seen
 * between steps.
 */
#include "archive/job_progress.h"

#include <algorithm>

#include "archive/file_stream.h"

const char* StageName(TJobStage stage) {
  switch (stage) {
    case TJobStage::ServerBackup:
      return "server backup";
    case TJobStage::CopyDatabase:
      return "copying database";
    case TJobStage::Compress:
      return "compressing";
    case TJobStage::Encrypt:
      return "encrypting";
    case TJobStage::WriteArchive:
      return "writing archive";
    case TJobStage::ReadArchive:
      return "reading archive";
    case TJobStage::Decrypt:
      return "decrypting";
    case TJobStage::Inflate:
      return "inflating";
    case TJobStage::ServerRestore:
      return "server restore";
    case TJobStage::Verify:
      return "verifying";
  }
  // Reached only by a value outside the enumerators, since each one returns above.
  return "working";
}

int64_t TWatchedSource::Read(void* buffer, size_t size) {
  // The check comes before the read, so a stop fails the next Read with -1, and ErrorText then
  // names the stop rather than the inner source's error.
  if (progress_ && progress_->StopRequested()) {
    stopped_ = true;
    return -1;
  }
  const int64_t n = inner_.Read(buffer, size);
  // Only positive counts are reported; end of input and errors add nothing.
  if (progress_ && n > 0) progress_->BytesDone(static_cast<uint64_t>(n));
  return n;
}

std::string TWatchedSource::ErrorText() const {
  return stopped_ ? "stopped on request" : inner_.ErrorText();
}

void ReportStage(IJobProgress* progress, TJobStage stage, uint64_t totalBytes) {
  if (progress) progress->StageStarted(stage, totalBytes);
}

void ReportFiles(IJobProgress* progress, const std::vector<std::string>& paths) {
  if (progress) progress->FilesNamed(paths);
}

bool CopyFileBytesWatched(TFileStream& in, TFileStream& out, uint64_t count,
                          IJobProgress* progress) {
  constexpr uint64_t kStep = uint64_t{16} << 20;
  while (count > 0) {
    if (progress && progress->StopRequested()) return false;
    // For example, 40 MiB is copied as 16, 16 and 8 MiB, with a stop check before each step; a
    // stop returns false without setting any error text on either file.
    const uint64_t step = std::min(count, kStep);
    if (!CopyFileBytes(in, out, step)) return false;
    if (progress) progress->BytesDone(step);
    count -= step;
  }
  return true;
}
