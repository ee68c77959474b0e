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

// The encrypted dump's two destinations: ".tmp.enc" and the archive behind its header. A
// failure of either is noted rather than passed up, so that compression goes on and the job can
// end with the code of the first stage that failed.
class TEncryptedFanOut : public IByteSink {
 public:
  TEncryptedFanOut(IByteSink& encrypted, IByteSink* archive)
      : encrypted_(encrypted), archive_(archive) {}
  bool Write(const void* data, size_t size) override {
    if (encryptedFailed_) return true;
    if (!encrypted_.Write(data, size)) encryptedFailed_ = true;
    if (archive_ && !archiveFailed_ && !encryptedFailed_ && !archive_->Write(data, size))
      archiveFailed_ = true;
    return true;
  }
  bool EncryptedOk() const { return !encryptedFailed_; }
  bool ArchiveOk() const { return !archiveFailed_; }

 private:
  IByteSink& encrypted_;
  IByteSink* archive_;
  bool encryptedFailed_ = false, archiveFailed_ = false;
};

// The compressed dump's destinations: ".tmp", whose failure fails the compression, and the
// encryption, whose failure is noted and ends that stage alone.
class TCompressedFanOut : public IByteSink {
 public:
  TCompressedFanOut(IByteSink& compressed, TEncryptingSink* encrypt)
      : compressed_(compressed), encrypt_(encrypt) {}
  bool Write(const void* data, size_t size) override {
    if (!compressed_.Write(data, size)) return false;
    if (encrypt_ && !encryptFailed_ && !encrypt_->Write(data, size)) encryptFailed_ = true;
    return true;
  }
  // Encrypts the final partial block.
  bool FinishEncryption() { return encrypt_ && !encryptFailed_ && encrypt_->Finish(); }

 private:
  IByteSink& compressed_;
  TEncryptingSink* encrypt_;
  bool encryptFailed_ = false;
};

}  // namespace

// Written beside the archive and renamed when complete, so that the archive list never shows
// an unfinished archive under a name it takes for a good one.
std::string UnfinishedArchivePath(const std::string& archivePath) { return archivePath + ".part"; }

TNewBackupThread::TNewBackupThread(TBackup* parent, TDbCommand* cmd, IWaitWindow* wf,
                                   const std::string& archiwum, const std::string& roboczy,
                                   bool manual, std::string databaseName, std::string companyName)
    : WF(wf),
      Cmd(cmd),
      parent(parent),
      archiwum(manual ? archiwum : IncludeTrailingPathDelimiter(archiwum)),
      roboczy(IncludeTrailingPathDelimiter(roboczy)),
      manual(manual),
      databaseName(std::move(databaseName)),
      companyName(std::move(companyName)),
      dbType(parent->ctx.dbType),
      accessDB(parent->ctx.accessDB),
      baseVersion(parent->ctx.baseVersion) {}

// The worker reads this object's members until it ends.
TNewBackupThread::~TNewBackupThread() { thread_.WaitFor(); }

std::string TNewBackupThread::ArchivePath() const {
  return manual ? archiwum : archiwum + filename2;
}

void TNewBackupThread::Execute() {
  try {
    error = Run();
  } catch (...) {
    // Run turns every failure into a code; an unexpected one must not pass as success.
    error = step_ != 0 ? step_ : 1;
  }
  WF->Close();
}

int32_t TNewBackupThread::Run() {
  const TDateTime now = Now();
  const std::string timestamp = TimestampText(now);
  filename = DumpFileName(timestamp);
  filename2 = ArchiveFileName(timestamp);
  Cmd->SetCommandTimeout(kBackupTimeoutSeconds);

  const std::string dumpPath = roboczy + filename;
  const std::string archivePath = ArchivePath();
  const std::string tmpPath = CompressedTempPath(archivePath);
  const std::string encPath = EncryptedTempPath(archivePath);
  const std::string partPath = UnfinishedArchivePath(archivePath);
  bool temporaryLeft = false;
  IJobProgress* progress = parent->ctx.progress;
  ReportFiles(progress, {dumpPath, tmpPath, encPath, partPath});

  // A longer name does not fit the header, and a cut one would restore into another database.
  if (databaseName.size() > kMaxNameBytes || companyName.size() > kMaxNameBytes) return 13;
  // Checked before the work, not only at the rename: the archive could never be put in place.
  if (!IsReplaceableTarget(archivePath)) return 7;

  step_ = 1;
  if (dbType == kDbTypeSqlServer) {
    ReportStage(progress, TJobStage::ServerBackup, 0);
    try {
      Cmd->SetCommandText("BACKUP DATABASE " + QuoteIdentifier(databaseName) +
                          " TO DISK = " + QuoteString(dumpPath));
      Cmd->Execute();
    } catch (const std::exception&) {
      return 1;
    }
  }
  // The Access file is copied into the dump within the pass below, read once for both.
  const bool copyInPass = dbType == kDbTypeAccess && FileExists(accessDB);

  // One pass makes the compressed dump, the encrypted dump and the archive. The files of the
  // later stages are made up front; a stage whose file or key cannot be made stays out of the
  // pass, and the job then ends with that stage's code once the earlier stages went through,
  // leaving what the stages run one after another would leave.
  step_ = 2;
  TFileStream dump;      // what the pass reads: the dump, or the Access file being copied
  TFileStream dumpCopy;  // the dump, when the pass copies it
  uint64_t copySize = 0;
  if (copyInPass) {
    const auto size = dump.Open(accessDB, TFileStream::Mode::Read) ? dump.Size() : std::nullopt;
    if (!size || !dumpCopy.Open(dumpPath, TFileStream::Mode::Create)) return 2;
    copySize = *size;
  } else if (!dump.Open(dumpPath, TFileStream::Mode::Read)) {
    return 2;
  }
  // The compressed dump is the database in the clear.
  TFileStream compressed(tmpPath, TFileStream::Mode::CreatePrivate);
  if (!compressed.IsOpen()) {
    // The copy comes first and goes through on its own; a partial one is removed.
    if (copyInPass && !(CopyFileBytes(dump, dumpCopy, copySize) && dumpCopy.Close())) {
      dumpCopy.Close();
      DeleteFileIfExists(dumpPath);
    }
    return 2;
  }
  step_ = 3;
  TFileStream encrypted(encPath, TFileStream::Mode::Create);
  std::unique_ptr<TCbcCipher> cipher;
  try {
    std::string passPhrase = Deployment().ArchivePassPhrase;
    TArchiveKey key = DeriveArchiveKey(passPhrase);
    SecureWipe(passPhrase);
    cipher = std::make_unique<TCbcCipher>(key);
    SecureWipe(key.data(), key.size());
    if (!cipher->Ok()) cipher.reset();
  } catch (const std::exception&) {
  }
  TPartialFileGuard partial(partPath);
  TFileStream out(partPath, TFileStream::Mode::Create);
  int32_t headerCode = 0;
  if (out.IsOpen()) {
    out.WriteBackEarly();
    const auto block = EncPWD2(Deployment().ArchivePassPhrase);
    if (!WriteHeaderStart(out, dbType))
      headerCode = 8;
    else if (!WriteHeaderNames(out, databaseName, companyName))
      headerCode = 13;
    else if (!WriteHeaderDate(out, now))
      headerCode = 9;
    else if (!WriteHeaderVersions(out, baseVersion))
      headerCode = 11;
    else if (!block || !WriteHeaderPasswordBlock(out, *block))
      headerCode = 12;
  }
  const bool encryptedMade = encrypted.IsOpen();
  const bool encrypting = encryptedMade && cipher;
  const bool archiving = encrypting && out.IsOpen() && headerCode == 0;

  bool copyOk = true, compressOk = false, encryptOk = false, archiveOk = false;
  {
    ReportStage(progress, TJobStage::Compress, dump.Size().value_or(0));
    TEncryptedFanOut destinations(encrypted, archiving ? &out : nullptr);
    // The encrypted files are written on a thread of their own, beside the encryption.
    TWriteBehindSink behind(destinations);
    std::unique_ptr<TEncryptingSink> encrypt;
    if (encrypting) encrypt = std::make_unique<TEncryptingSink>(*cipher, behind);
    TCompressedFanOut fanOut(compressed, encrypt.get());
    TWatchedSource watched(dump, progress);
    TDumpCopyTee copy(watched, copySize, dumpCopy);
    IByteSource& source = copyInPass ? static_cast<IByteSource&>(copy) : watched;
    compressOk = MakeArchiveCodec()->Compress(source, fanOut);
    if (copyInPass) {
      copy.Drain();
      copyOk = copy.CopyOk();
    }
    encryptOk = compressOk && fanOut.FinishEncryption();
    encryptOk = behind.Finish() && encryptOk && destinations.EncryptedOk();
    archiveOk = encryptOk && destinations.ArchiveOk();
  }
  dump.Close();
  compressOk = compressed.Close() && compressOk;
  encryptOk = encrypted.Close() && encryptOk;
  copyOk = dumpCopy.Close() && copyOk;
  if (!copyOk) {
    // The later stages, made ahead, would never have begun.
    DeleteFileIfExists(dumpPath);
    DeleteFileIfExists(tmpPath);
    if (encryptedMade) DeleteFileIfExists(encPath);
    return 2;
  }
  if (!compressOk) {
    // Made ahead of its stage, which never began.
    if (encryptedMade) DeleteFileIfExists(encPath);
    return 3;
  }
  if (!DeleteFileIfExists(dumpPath)) temporaryLeft = true;

  step_ = 4;
  if (!encryptedMade) return 4;
  step_ = 5;
  if (!cipher) return 5;  // the encrypted dump stays, empty
  step_ = 6;
  if (!encryptOk) return 6;
  if (!DeleteFileIfExists(tmpPath)) temporaryLeft = true;

  step_ = 7;
  if (!out.IsOpen()) return 7;
  if (headerCode != 0) return headerCode;
  step_ = 12;
  if (!archiveOk || !out.Sync() || !out.Close()) return 12;
  if (!RenameReplacing(partPath, archivePath)) return 12;
  partial.Dismiss();
  if (!DeleteFileIfExists(encPath)) temporaryLeft = true;
  return temporaryLeft ? 10 : 0;
}

int32_t TBackup::MakeBackup(TDbCommand& Cmd, const std::string& archiwum,
                            const std::string& roboczy, bool manual, const std::string& dbName) {
  std::unique_ptr<IWaitWindow> wf = ctx.ui ? ctx.ui->CreateWaitWindow() : MakeConsoleWaitWindow();
  wf->SetLabelText(wf->LabelText() + "\r\n" + archiwum);
  TNewBackupThread worker(this, &Cmd, wf.get(), archiwum, roboczy, manual, dbName, kJobCompanyName);
  worker.Start();
  wf->ShowModal();
  worker.WaitFor();
  return worker.error;
}
