#include "backup_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "archive_format.h"
#include "cipher.h"
#include "codec.h"
#include "deployment_settings.h"
#include "file_stream.h"
#include "job_files.h"
#include "platform.h"
#include "stream_threads.h"
#include "trace.h"

namespace {

constexpr int kBackupTimeoutSeconds = 600;

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes the unfinished archive unless the job got as far as renaming it.
class TPartialFileGuard {
 public:
  explicit TPartialFileGuard(std::string path) : path_(std::move(path)) {}
  ~TPartialFileGuard() {
    if (armed_) DeleteFileIfExists(path_);
  }
  TPartialFileGuard(const TPartialFileGuard&) = delete;
  TPartialFileGuard& operator=(const TPartialFileGuard&) = delete;
  void Dismiss() { armed_ = false; }

 private:
  std::string path_;
  bool armed_ = true;
};

// The Access file as the backup's pass reads it: what is read is also written to the dump, as
// the copy made before compression would have written it. A failure of the copy is kept apart,
// so that the job can end with the copy's code.
class TDumpCopyTee : public IByteSource {
 public:
  TDumpCopyTee(IByteSource& database, uint64_t size, IByteSink& dump)
      : database_(database), remaining_(size), dump_(dump) {}
  int64_t Read(void* buffer, size_t size) override {
    if (failed_) return -1;
    if (remaining_ == 0 || size == 0) return 0;
    const int64_t n =
        database_.Read(buffer, static_cast<size_t>(std::min<uint64_t>(size, remaining_)));
    // A file that ends early gives a partial copy, which must not pass for the database.
    if (n <= 0 || !dump_.Write(buffer, static_cast<size_t>(n))) {
      failed_ = true;
      return -1;
    }
    remaining_ -= static_cast<uint64_t>(n);
    return n;
  }
  // Runs the copy to its end when compression stopped early: the copy alone decides its code.
  void Drain() {
    std::vector<uint8_t> buffer(1 << 20);
    while (!failed_ && remaining_ > 0) Read(buffer.data(), buffer.size());
  }
  bool CopyOk() const { return !failed_ && remaining_ == 0; }

 private:
  IByteSource& database_;
  uint64_t remaining_;
  IByteSink& dump_;
  bool failed_ = false;
};

// Passes writes on and notes whether one failed, so that a failure of the stages behind
// compression is told apart from one of compression itself.
class TNotingSink : public IByteSink {
 public:
  explicit TNotingSink(IByteSink& inner) : inner_(inner) {}
  bool Write(const void* data, size_t size) override {
    if (!failed_ && !inner_.Write(data, size)) failed_ = true;
    return !failed_;
  }
  bool Failed() const { return failed_; }

 private:
  IByteSink& inner_;
  bool failed_ = false;
};

}  // namespace

// Written beside the archive and renamed when complete, so that the archive list never shows
// an unfinished archive under a name it takes for a good one.
std::string UnfinishedArchivePath(const std::string& archivePath) { return archivePath + ".part"; }

TBackupJob::TBackupJob(TBackupEngine* parent, TDbCommand* cmd, IWaitWindow* wf,
                       const std::string& archiveLocation, const std::string& workingFolder,
                       bool manual, std::string databaseName, std::string companyName)
    : waitWindow(wf),
      command(cmd),
      parent(parent),
      archiveLocation(manual ? archiveLocation : IncludeTrailingPathDelimiter(archiveLocation)),
      workingFolder(IncludeTrailingPathDelimiter(workingFolder)),
      manual(manual),
      databaseName(std::move(databaseName)),
      companyName(std::move(companyName)),
      dbType(parent->ctx.dbType),
      accessDB(parent->ctx.accessDB),
      baseVersion(parent->ctx.baseVersion) {}

// The worker reads this object's members until it ends.
TBackupJob::~TBackupJob() { thread_.WaitFor(); }

std::string TBackupJob::ArchivePath() const {
  return manual ? archiveLocation : archiveLocation + archiveFileName;
}

void TBackupJob::Execute() {
  // Run turns every failure into a code; an unexpected one must not pass as success.
  const auto failedStep = [this] {
    return Code(step_ != TBackupResult::Ok ? step_ : TBackupResult::ServerOrCopyFailed);
  };
  try {
    outcome_.code = Code(Run());
  } catch (const std::exception& e) {
    outcome_ = {failedStep(), e.what()};
  } catch (...) {
    outcome_ = {failedStep(), {}};
  }
  waitWindow->Close();
}

TBackupResult TBackupJob::Run() {
  const TDateTime now = Now();
  const std::string timestamp = TimestampText(now);
  dumpFileName = DumpFileName(timestamp);
  archiveFileName = ArchiveFileName(timestamp);
  command->SetCommandTimeout(kBackupTimeoutSeconds);

  const std::string dumpPath = workingFolder + dumpFileName;
  const std::string archivePath = ArchivePath();
  const std::string tmpPath = CompressedTempPath(archivePath);
  const std::string encPath = EncryptedTempPath(archivePath);
  const std::string partPath = UnfinishedArchivePath(archivePath);
  bool temporaryLeft = false;
  IJobProgress* progress = parent->ctx.progress;
  ReportFiles(progress, {dumpPath, tmpPath, encPath, partPath});

  // A longer name does not fit the header, and a cut one would restore into another database.
  if (databaseName.size() > kMaxNameBytes || companyName.size() > kMaxNameBytes)
    return TBackupResult::DatabaseNameTooLong;
  // Checked before the work, not only at the rename: the archive could never be put in place.
  if (!IsReplaceableTarget(archivePath)) return TBackupResult::ArchiveFileFailed;

  step_ = TBackupResult::ServerOrCopyFailed;
  if (dbType == TDbKind::SqlServer && !DumpOnServer(dumpPath))
    return TBackupResult::ServerOrCopyFailed;
  // The Access file is copied into the dump within the pass below, read once for both.
  const bool copyInPass = dbType == TDbKind::Access && FileExists(accessDB);
  const TFiles files{dumpPath, tmpPath, encPath, partPath, archivePath};
  if (const auto code = RunInOnePass(files, now, copyInPass, temporaryLeft)) return *code;
  return RunStagesOneByOne(files, now, temporaryLeft);
}

TBackupResult TBackupJob::WriteHeader(TFileStream& out, TDateTime now) {
  step_ = TBackupResult::ArchiveStartFailed;
  if (!WriteHeaderStart(out, dbType)) return TBackupResult::ArchiveStartFailed;
  step_ = TBackupResult::DatabaseNameTooLong;
  if (!WriteHeaderNames(out, databaseName, companyName)) return TBackupResult::DatabaseNameTooLong;
  step_ = TBackupResult::ArchiveDateFailed;
  if (!WriteHeaderDate(out, now)) return TBackupResult::ArchiveDateFailed;
  step_ = TBackupResult::VersionsFailed;
  if (!WriteHeaderVersions(out, baseVersion)) return TBackupResult::VersionsFailed;
  step_ = TBackupResult::PasswordOrDataFailed;
  const auto block = EncryptPassword(Deployment().ArchivePassPhrase);
  if (!block || !WriteHeaderPasswordBlock(out, *block)) return TBackupResult::PasswordOrDataFailed;
  return TBackupResult::Ok;
}

// Compresses, encrypts and writes the archive in one pass over the dump (and copies the Access
// file into the dump on the way). The compressed and the encrypted dump are made as before but
// left empty: once the archive is whole they are deleted unread, and filling them cost as much
// as the rest of the pass. A failure of the copy or of compression ends the job as it always
// did; anything else that fails, or cannot begin, sends the job through the stages one by one
// from the dump, which leaves what those stages always left.
std::optional<TBackupResult> TBackupJob::RunInOnePass(const TFiles& f, TDateTime now,
                                                      bool copyInPass, bool& temporaryLeft) {
  IJobProgress* progress = parent->ctx.progress;
  step_ = TBackupResult::CompressedFileFailed;
  TFileStream source;    // the dump, or the Access file being copied
  TFileStream dumpCopy;  // the dump, when the pass copies it
  uint64_t copySize = 0;
  if (copyInPass) {
    // A partial copy would be archived as if it were the whole database.
    const auto size = source.Open(accessDB, TFileStream::Mode::Read) ? source.Size() : std::nullopt;
    if (!size || !dumpCopy.Open(f.dump, TFileStream::Mode::Create))
      return TBackupResult::CompressedFileFailed;
    copySize = *size;
  } else if (!source.Open(f.dump, TFileStream::Mode::Read)) {
    return TBackupResult::CompressedFileFailed;
  }
  // Finishes the copy on its own; false (with the partial dump removed) when it fails.
  auto finishCopy = [&] {
    if (!copyInPass || (CopyFileBytes(source, dumpCopy, copySize) && dumpCopy.Close())) return true;
    dumpCopy.Close();
    DeleteFileIfExists(f.dump);
    return false;
  };

  // The compressed dump is the database in the clear.
  TFileStream compressed(f.tmp, TFileStream::Mode::CreatePrivate);
  TFileStream encrypted(f.enc, TFileStream::Mode::Create);
  std::unique_ptr<TCbcCipher> cipher;
  try {
    std::string passPhrase = Deployment().ArchivePassPhrase;
    TArchiveKey key = DeriveArchiveKey(passPhrase);
    SecureWipe(passPhrase);
    cipher = std::make_unique<TCbcCipher>(key);
    SecureWipe(key.data(), key.size());
    if (!cipher->Ok()) cipher.reset();
  } catch (const std::exception& e) {
    Trace("backup", std::string("setting up the cipher failed: ") + e.what());
  }
  TPartialFileGuard partial(f.part);
  TFileStream out(f.part, TFileStream::Mode::Create);
  if (out.IsOpen()) out.WriteBackEarly();
  const bool ready = compressed.IsOpen() && encrypted.IsOpen() && cipher && out.IsOpen() &&
                     WriteHeader(out, now) == TBackupResult::Ok;
  // Made ahead of their stages; gone again, so the stages one by one find what they expect.
  auto removeMadeAhead = [&] {
    if (compressed.IsOpen()) {
      compressed.Close();
      DeleteFileIfExists(f.tmp);
    }
    if (encrypted.IsOpen()) {
      encrypted.Close();
      DeleteFileIfExists(f.enc);
    }
    out.Close();
  };
  if (!ready) {
    removeMadeAhead();
    if (finishCopy()) return std::nullopt;
    return TBackupResult::CompressedFileFailed;
  }

  step_ = TBackupResult::CompressionFailed;
  bool copyOk = true, compressOk = false, laterFailed = false;
  {
    ReportStage(progress, TJobStage::Compress, source.Size().value_or(0));
    TEncryptingSink encrypt(*cipher, out);
    TNotingSink later(encrypt);
    TWatchedSource watched(source, progress);
    // The dump is written on a thread of its own, so reading never waits for it.
    std::unique_ptr<TWriteBehindSink> dumpBehind;
    if (copyInPass) dumpBehind = std::make_unique<TWriteBehindSink>(dumpCopy);
    TDumpCopyTee copy(watched, copySize,
                      dumpBehind ? *dumpBehind : static_cast<IByteSink&>(dumpCopy));
    IByteSource& input = copyInPass ? static_cast<IByteSource&>(copy) : watched;
    compressOk = MakeArchiveCodec()->Compress(input, later);
    laterFailed = later.Failed() || (compressOk && !encrypt.Finish());
    if (copyInPass) {
      copy.Drain();
      copyOk = dumpBehind->Finish() && copy.CopyOk();
    }
  }
  source.Close();
  copyOk = dumpCopy.Close() && copyOk;
  if (!copyOk) {
    // The later stages would never have begun.
    DeleteFileIfExists(f.dump);
    removeMadeAhead();
    return TBackupResult::CompressedFileFailed;
  }
  if (!compressOk && !laterFailed) {
    // The compressed dump stays, empty: the partial file of a failed compression.
    compressed.Close();
    encrypted.Close();
    DeleteFileIfExists(f.enc);
    return TBackupResult::CompressionFailed;
  }
  step_ = TBackupResult::PasswordOrDataFailed;
  if (laterFailed || !out.Sync() || !out.Close() || !RenameReplacing(f.part, f.archive)) {
    removeMadeAhead();
    return std::nullopt;
  }
  partial.Dismiss();
  compressed.Close();
  encrypted.Close();
  if (!DeleteFileIfExists(f.dump)) temporaryLeft = true;
  if (!DeleteFileIfExists(f.tmp)) temporaryLeft = true;
  if (!DeleteFileIfExists(f.enc)) temporaryLeft = true;
  return temporaryLeft ? TBackupResult::TemporaryFileLeft : TBackupResult::Ok;
}

TBackupResult TBackupJob::RunStagesOneByOne(const TFiles& f, TDateTime now, bool& temporaryLeft) {
  if (const TBackupResult code = CompressDump(f); code != TBackupResult::Ok) return code;
  if (!DeleteFileIfExists(f.dump)) temporaryLeft = true;
  if (const TBackupResult code = EncryptCompressedDump(f); code != TBackupResult::Ok) return code;
  if (!DeleteFileIfExists(f.tmp)) temporaryLeft = true;
  if (const TBackupResult code = WriteArchive(f, now); code != TBackupResult::Ok) return code;
  if (!DeleteFileIfExists(f.enc)) temporaryLeft = true;
  return temporaryLeft ? TBackupResult::TemporaryFileLeft : TBackupResult::Ok;
}

bool TBackupJob::DumpOnServer(const std::string& dumpPath) {
  ReportStage(parent->ctx.progress, TJobStage::ServerBackup, 0);
  try {
    command->SetCommandText("BACKUP DATABASE " + QuoteIdentifier(databaseName) +
                            " TO DISK = " + QuoteString(dumpPath) +
                            (parent->ctx.verifyPageChecksums ? " WITH CHECKSUM" : ""));
    command->Execute();
    return true;
  } catch (const std::exception& e) {
    Trace("backup", "the backup statement failed: " + ErrorTraceText(e));
    outcome_.detail = ErrorDetailText(e);
    return false;
  }
}

TBackupResult TBackupJob::CompressDump(const TFiles& f) {
  IJobProgress* progress = parent->ctx.progress;
  step_ = TBackupResult::CompressedFileFailed;
  TFileStream dump(f.dump, TFileStream::Mode::Read);
  if (!dump.IsOpen()) return TBackupResult::CompressedFileFailed;
  // The compressed dump is the database in the clear.
  TFileStream out(f.tmp, TFileStream::Mode::CreatePrivate);
  if (!out.IsOpen()) return TBackupResult::CompressedFileFailed;
  step_ = TBackupResult::CompressionFailed;
  ReportStage(progress, TJobStage::Compress, dump.Size().value_or(0));
  TWatchedSource source(dump, progress);
  bool ok = MakeArchiveCodec()->Compress(source, out);
  ok = out.Close() && ok;
  return ok ? TBackupResult::Ok : TBackupResult::CompressionFailed;
}

TBackupResult TBackupJob::EncryptCompressedDump(const TFiles& f) {
  IJobProgress* progress = parent->ctx.progress;
  step_ = TBackupResult::EncryptedFileFailed;
  TFileStream in(f.tmp, TFileStream::Mode::Read);
  if (!in.IsOpen()) return TBackupResult::EncryptedFileFailed;
  TFileStream out(f.enc, TFileStream::Mode::Create);
  if (!out.IsOpen()) return TBackupResult::EncryptedFileFailed;
  step_ = TBackupResult::KeyDerivationFailed;
  std::string passPhrase = Deployment().ArchivePassPhrase;
  TArchiveKey key = DeriveArchiveKey(passPhrase);
  SecureWipe(passPhrase);
  TCbcCipher cipher(key);
  SecureWipe(key.data(), key.size());
  if (!cipher.Ok()) return TBackupResult::KeyDerivationFailed;
  step_ = TBackupResult::EncryptionFailed;
  const auto size = in.Size();
  ReportStage(progress, TJobStage::Encrypt, size.value_or(0));
  TWatchedSource source(in, progress);
  bool ok = size && EncryptStream(cipher, source, out, *size);
  ok = out.Close() && ok;
  return ok ? TBackupResult::Ok : TBackupResult::EncryptionFailed;
}

TBackupResult TBackupJob::WriteArchive(const TFiles& f, TDateTime now) {
  IJobProgress* progress = parent->ctx.progress;
  step_ = TBackupResult::ArchiveFileFailed;
  TFileStream in(f.enc, TFileStream::Mode::Read);
  if (!in.IsOpen()) return TBackupResult::ArchiveFileFailed;
  TPartialFileGuard partial(f.part);
  TFileStream out(f.part, TFileStream::Mode::Create);
  if (!out.IsOpen()) return TBackupResult::ArchiveFileFailed;
  out.WriteBackEarly();
  if (const TBackupResult code = WriteHeader(out, now); code != TBackupResult::Ok) return code;
  const auto size = in.Size();
  ReportStage(progress, TJobStage::WriteArchive, size.value_or(0));
  if (!size || !CopyFileBytesWatched(in, out, *size, progress) || !out.Sync() || !out.Close())
    return TBackupResult::PasswordOrDataFailed;
  if (!RenameReplacing(f.part, f.archive)) return TBackupResult::PasswordOrDataFailed;
  partial.Dismiss();
  return TBackupResult::Ok;
}

TBackupOutcome TBackupEngine::MakeBackup(TDbCommand& command, const std::string& archiveLocation,
                                         const std::string& workingFolder, bool manual,
                                         const std::string& dbName) {
  std::unique_ptr<IWaitWindow> wf = ctx.ui ? ctx.ui->CreateWaitWindow() : MakeConsoleWaitWindow();
  wf->SetLabelText(wf->LabelText() + "\r\n" + archiveLocation);
  TBackupJob worker(this, &command, wf.get(), archiveLocation, workingFolder, manual, dbName,
                    kJobCompanyName);
  worker.Start();
  wf->ShowModal();
  worker.WaitFor();
  const TBackupOutcome& outcome = worker.Outcome();
  if (!outcome.detail.empty())
    Trace("backup", "ended with " + std::to_string(outcome.code) + ": " + outcome.detail);
  return outcome;
}
