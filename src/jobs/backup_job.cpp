#include "jobs/backup_job.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_pipeline.h"
#include "archive/cipher.h"
#include "archive/codec.h"
#include "archive/file_stream.h"
#include "archive/job_files.h"
#include "archive/stream_threads.h"
#include "common/deployment_settings.h"
#include "common/os/file_operations.h"
#include "common/platform.h"
#include "common/replacing_file.h"
#include "common/trace.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/failure_detail.h"
#include "jobs/server_step.h"

namespace {

constexpr int kBackupTimeoutSeconds = 600;

bool FileExists(const std::string& path) { return file_system::LookThrough(path).regular; }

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
    if (n <= 0) return Fail(n < 0 ? database_.ErrorText() : "the database file ended early");
    if (!dump_.Write(buffer, static_cast<size_t>(n))) {
      dumpFailed_ = true;
      return Fail({});
    }
    remaining_ -= static_cast<uint64_t>(n);
    return n;
  }
  std::string ErrorText() const override { return readError_; }
  // Runs the copy to its end when compression stopped early: the copy alone decides its code.
  void Drain() {
    std::vector<uint8_t> buffer(1 << 20);
    while (!failed_ && remaining_ > 0) Read(buffer.data(), buffer.size());
  }
  bool CopyOk() const { return !failed_ && remaining_ == 0; }
  // The dump refused a write (else reading the database failed).
  bool DumpFailed() const { return dumpFailed_; }

 private:
  int64_t Fail(std::string readError) {
    failed_ = true;
    readError_ = std::move(readError);
    return -1;
  }
  IByteSource& database_;
  uint64_t remaining_;
  IByteSink& dump_;
  bool failed_ = false, dumpFailed_ = false;
  std::string readError_;
};

// The payload behind the archive header. When the archive refuses a write, what it took so far
// is copied into the encrypted dump and the rest goes there too: a backup whose archive fails
// leaves the whole encrypted dump, as the stages one after another left it, without a second
// pass over the dump.
class TArchivePayloadSink : public IByteSink {
 public:
  TArchivePayloadSink(TFileStream& archive, uint64_t payloadStart, TFileStream& encrypted)
      : archive_(archive), payloadStart_(payloadStart), encrypted_(encrypted) {}

  bool Write(const void* data, size_t size) override {
    if (!moved_) {
      if (archive_.Write(data, size)) {
        payload_ += size;
        return true;
      }
      archiveError_ = archive_.LastError();
      if (!MoveToEncryptedDump()) return false;
    }
    return encrypted_.Write(data, size);
  }
  std::string ErrorText() const override { return encrypted_.LastError(); }

  // Copies the payload the archive holds into the encrypted dump, which takes the rest.
  bool MoveToEncryptedDump() {
    moved_ = true;
    TFileStream written(archive_.Path(), TFileStream::Mode::ReadOwnFile);
    return written.IsOpen() && written.Seek(payloadStart_) &&
           CopyFileBytes(written, encrypted_, payload_);
  }
  bool Moved() const { return moved_; }
  const std::string& ArchiveError() const { return archiveError_; }

 private:
  TFileStream& archive_;
  const uint64_t payloadStart_;
  TFileStream& encrypted_;
  uint64_t payload_ = 0;
  bool moved_ = false;
  std::string archiveError_;
};

// The cipher of the archive pass phrase; null with why when it cannot be set up.
std::unique_ptr<TCbcCipher> MakeArchiveCipher(std::string& why) {
  try {
    std::string passPhrase = Deployment().ArchivePassPhrase;
    TArchiveKey key = DeriveArchiveKey(passPhrase);
    SecureWipe(passPhrase);
    auto cipher = std::make_unique<TCbcCipher>(key);
    SecureWipe(key.data(), key.size());
    if (cipher->Ok()) return cipher;
    why = "the cipher could not be set up";
  } catch (const std::exception& e) {
    why = e.what();
  }
  return nullptr;
}

}  // namespace

// Written beside the archive and put in place when complete, so that the archive list never
// shows an unfinished archive under a name it takes for a good one. An automatic name never
// replaces a file: only a path the user chose is replaced.
TReplacingFile::TOptions TBackupJob::ArchiveFileOptions() const {
  TReplacingFile::TOptions options;
  options.keepExisting = !manual;
  return options;
}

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
    outcome_ = {failedStep(), e.what(), {}, IsConnectionLost(e), false};
  } catch (...) {
    outcome_ = {failedStep(), {}, {}, false, false};
  }
  IJobProgress* progress = parent->ctx.progress;
  outcome_.stopped = outcome_.code != 0 && progress && progress->StopRequested();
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

  // A longer name does not fit the header, and a cut one would restore into another database.
  if (databaseName.size() > kMaxNameBytes || companyName.size() > kMaxNameBytes)
    return TBackupResult::DatabaseNameTooLong;
  // Checked before the work, not only at the end: the archive could never be put in place.
  if (file_system::HoldsNoRegularFile(archivePath) || (!manual && !IsFreeName(archivePath)))
    return Fail(TBackupResult::ArchiveFileFailed, archivePath + ": the name is taken");

  step_ = TBackupResult::ServerOrCopyFailed;
  if (dbType == TDbKind::SqlServer && !DumpOnServer(dumpPath))
    return TBackupResult::ServerOrCopyFailed;
  // The Access file is copied into the dump within the pass below, read once for both.
  const bool copyInPass = dbType == TDbKind::Access && FileExists(accessDB);
  // Without the file there is nothing to copy; a file at the dump's name is not ours to archive.
  if (dbType == TDbKind::Access && !copyInPass) {
    const TFileStream database(accessDB, TFileStream::Mode::Read);
    return Fail(TBackupResult::CompressedFileFailed,
                FileStepDetail(
                    TFileStep::Reading, accessDB,
                    database.IsOpen() ? std::string(kNotRegularFileError) : database.LastError()));
  }
  return MakeArchive({dumpPath, tmpPath, encPath, archivePath}, now, copyInPass);
}

TBackupResult TBackupJob::WriteHeader(TFileStream& out, TDateTime now, std::string& why) {
  const auto failed = [&](TBackupResult code) {
    why = out.LastError();
    return code;
  };
  step_ = TBackupResult::ArchiveStartFailed;
  if (!WriteHeaderStart(out, dbType)) return failed(TBackupResult::ArchiveStartFailed);
  step_ = TBackupResult::DatabaseNameTooLong;
  if (!WriteHeaderNames(out, databaseName, companyName))
    return failed(TBackupResult::DatabaseNameTooLong);
  step_ = TBackupResult::ArchiveDateFailed;
  if (!WriteHeaderDate(out, now)) return failed(TBackupResult::ArchiveDateFailed);
  step_ = TBackupResult::VersionsFailed;
  if (!WriteHeaderVersions(out, baseVersion)) return failed(TBackupResult::VersionsFailed);
  step_ = TBackupResult::PasswordOrDataFailed;
  const auto block = EncryptPassword(Deployment().ArchivePassPhrase);
  if (!block) {
    why = "the archive pass phrase of the deployment settings is longer than the " +
          std::to_string(kMaxBlockPasswordLength) + " characters its password block holds";
    return TBackupResult::PasswordOrDataFailed;
  }
  if (!WriteHeaderPasswordBlock(out, *block)) return failed(TBackupResult::PasswordOrDataFailed);
  return TBackupResult::Ok;
}

TBackupResult TBackupJob::Fail(TBackupResult code, std::string detail) {
  outcome_.detail = std::move(detail);
  return code;
}

// Compresses, encrypts and writes the archive in one pass over the dump, copying the Access
// file into the dump on the way. The compressed and the encrypted dump are made where the
// stages one after another made them but stay empty: once the archive is whole they are
// deleted unread. When a stage after compression cannot begin, the pass ends in the file of the
// last stage that can, and a failure leaves the files the stages one after another left.
TBackupResult TBackupJob::MakeArchive(const TFiles& f, TDateTime now, bool copyInPass) {
  // Step 3: the dump, or the Access file being copied into it, and the compressed dump.
  step_ = TBackupResult::CompressedFileFailed;
  TFileStream source, dumpCopy;
  uint64_t copySize = 0;
  if (copyInPass) {
    // A partial copy would be archived as if it were the whole database.
    const auto size = source.Open(accessDB, TFileStream::Mode::Read) ? source.Size() : std::nullopt;
    if (!size) return Fail(step_, FileStepDetail(TFileStep::Reading, accessDB, source.LastError()));
    if (!CreateJobFile(dumpCopy, f.dump, TFileStream::Mode::CreatePrivate, parent->ctx.progress))
      return Fail(step_, FileStepDetail(TFileStep::Creating, f.dump, dumpCopy.LastError()));
    copySize = *size;
  } else if (!source.Open(f.dump, TFileStream::Mode::ReadOwnFile)) {
    return Fail(step_, FileStepDetail(TFileStep::Opening, f.dump, source.LastError()));
  }
  TFileStream compressed;  // the database in the clear
  if (!CreateJobFile(compressed, f.tmp, TFileStream::Mode::CreatePrivate, parent->ctx.progress)) {
    const std::string why = FileStepDetail(TFileStep::Creating, f.tmp, compressed.LastError());
    // The copy belongs to the step before and goes through on its own.
    if (copyInPass && !(CopyFileBytes(source, dumpCopy, copySize) && dumpCopy.Close())) {
      dumpCopy.Close();
      DeleteFileIfExists(f.dump);
    }
    return Fail(step_, why);
  }

  // Steps 6 to 15 as far as they can begin; the first that cannot gives the code the job ends
  // with once the pass has filled the file of the stage before it.
  TPassEnd end = TPassEnd::Archive;
  TBackupResult endCode = TBackupResult::Ok;
  std::string endDetail;
  TFileStream encrypted;
  CreateJobFile(encrypted, f.enc, TFileStream::Mode::Create, parent->ctx.progress);
  std::unique_ptr<TCbcCipher> cipher;
  TReplacingFile archive(f.archive, ArchiveFileOptions());
  TFileStream out;
  std::string why;
  if (!encrypted.IsOpen()) {
    end = TPassEnd::CompressedDump;
    endCode = TBackupResult::EncryptedFileFailed;
    endDetail = FileStepDetail(TFileStep::Creating, f.enc, encrypted.LastError());
  } else if (!(cipher = MakeArchiveCipher(why))) {
    end = TPassEnd::CompressedDump;
    endCode = TBackupResult::KeyDerivationFailed;
    endDetail = LangStore().Text(TextId::ArchiveKeyStep) + ": " + why;
  } else if (!out.Adopt(archive.NewHandle(), archive.WritePath())) {
    end = TPassEnd::EncryptedDump;
    endCode = TBackupResult::ArchiveFileFailed;
    endDetail = "creating the archive's temporary beside " + f.archive + ": " +
                (archive.Ok() ? out.LastError() : archive.Error());
  } else if (const TBackupResult code = WriteHeader(out, now, why); code != TBackupResult::Ok) {
    end = TPassEnd::EncryptedDump;
    endCode = code;
    endDetail = "writing the archive header: " + why;
    out.Close();
  }
  const auto payloadStart = out.IsOpen() ? out.Position() : std::nullopt;
  if (end == TPassEnd::Archive && !payloadStart) {
    end = TPassEnd::EncryptedDump;
    endCode = TBackupResult::PasswordOrDataFailed;
    endDetail = "writing the archive header: " + out.LastError();
    out.Close();
  }
  if (out.IsOpen()) out.WriteBackEarly();

  step_ = TBackupResult::CompressionFailed;
  TArchivePayloadSink payload(out, payloadStart.value_or(0), encrypted);
  IByteSink& target = end == TPassEnd::CompressedDump  ? static_cast<IByteSink&>(compressed)
                      : end == TPassEnd::EncryptedDump ? static_cast<IByteSink&>(encrypted)
                                                       : payload;
  const std::string targetPath = end == TPassEnd::CompressedDump  ? f.tmp
                                 : end == TPassEnd::EncryptedDump ? f.enc
                                                                  : archive.WritePath();
  TPipelineResult pass;
  bool copyOk = true;
  std::string copyError;
  {
    ReportStage(parent->ctx.progress, TJobStage::Compress, source.Size().value_or(0));
    TWatchedSource watched(source, parent->ctx.progress);
    // The dump is written on a thread of its own, so reading never waits for it.
    std::unique_ptr<TWriteBehindSink> dumpBehind;
    if (copyInPass) dumpBehind = std::make_unique<TWriteBehindSink>(dumpCopy);
    TDumpCopyTee copy(watched, copySize,
                      dumpBehind ? *dumpBehind : static_cast<IByteSink&>(dumpCopy));
    IByteSource& input = copyInPass ? static_cast<IByteSource&>(copy) : watched;
    pass = PackPayload(input, end == TPassEnd::CompressedDump ? nullptr : cipher.get(), target);
    if (copyInPass) {
      copy.Drain();
      copyOk = dumpBehind->Finish() && copy.CopyOk();
      if (!copyOk)
        copyError = copy.DumpFailed() || copy.ErrorText().empty()
                        ? FileStepDetail(TFileStep::Writing, f.dump, dumpCopy.LastError())
                        : FileStepDetail(TFileStep::Reading, accessDB, copy.ErrorText());
    }
  }
  source.Close();
  if (copyInPass && !dumpCopy.Close() && copyOk) {
    copyOk = false;
    copyError = FileStepDetail(TFileStep::Writing, f.dump, dumpCopy.LastError());
  }
  if (!copyOk) {
    // The later stages would never have begun.
    DeleteFileIfExists(f.dump);
    compressed.Close();
    DeleteFileIfExists(f.tmp);
    if (encrypted.IsOpen()) {
      encrypted.Close();
      DeleteFileIfExists(f.enc);
    }
    return Fail(TBackupResult::CompressedFileFailed, copyError);
  }
  const bool wroteCompressed =
      end == TPassEnd::CompressedDump && pass.FailedAt(TPipelineStage::Write);
  if (pass.FailedAt(TPipelineStage::Read) || pass.FailedAt(TPipelineStage::Deflate) ||
      wroteCompressed || (end == TPassEnd::CompressedDump && !compressed.Close())) {
    // The dump stays with what the compressed dump took of it.
    const std::string detail =
        pass.FailedAt(TPipelineStage::Read)
            ? FileStepDetail(TFileStep::Reading, copyInPass ? accessDB : f.dump, pass.reason)
        : pass.FailedAt(TPipelineStage::Deflate)
            ? pass.Detail()
            : FileStepDetail(TFileStep::Writing, f.tmp, compressed.LastError());
    compressed.Close();
    if (encrypted.IsOpen()) {
      encrypted.Close();
      DeleteFileIfExists(f.enc);
    }
    return Fail(TBackupResult::CompressionFailed, detail);
  }
  // Step 5: compression went through.
  std::vector<std::string> left;
  DeleteJobTemporary(f.dump, left);
  if (end == TPassEnd::CompressedDump) return Fail(endCode, endDetail);

  compressed.Close();
  if (!pass.Ok() || (end == TPassEnd::EncryptedDump && !encrypted.Close())) {
    // The cipher failed, or the encrypted dump could not take the payload.
    const bool archiveRefused = end == TPassEnd::Archive && pass.FailedAt(TPipelineStage::Write);
    return Fail(
        archiveRefused ? TBackupResult::PasswordOrDataFailed : TBackupResult::EncryptionFailed,
        pass.FailedAt(TPipelineStage::Write)
            ? FileStepDetail(TFileStep::Writing, targetPath, pass.reason)
        : pass.Ok() ? FileStepDetail(TFileStep::Writing, f.enc, encrypted.LastError())
                    : pass.Detail());
  }
  // Step 9: encryption went through.
  DeleteJobTemporary(f.tmp, left);
  if (end == TPassEnd::EncryptedDump) return Fail(endCode, endDetail);

  // Steps 10 to 15: the archive, or the encrypted dump when the archive refused the payload.
  step_ = TBackupResult::PasswordOrDataFailed;
  std::string archiveError = payload.ArchiveError();
  if (!payload.Moved()) {
    if (!out.Close())
      archiveError = out.LastError();
    else if (!archive.Commit())
      archiveError = LangStore().Text(TextId::ArchivePlacingStep) + ": " + archive.Error();
    if (!archiveError.empty() && !payload.MoveToEncryptedDump())
      archiveError +=
          "; " + LangStore().Text(TextId::EncryptedDumpIncomplete) + ": " + encrypted.LastError();
  }
  if (!archiveError.empty()) {
    encrypted.Close();
    return Fail(TBackupResult::PasswordOrDataFailed,
                FileStepDetail(TFileStep::Writing, f.archive, archiveError));
  }
  outcome_.archive = f.archive;
  encrypted.Close();
  // Step 16.
  DeleteJobTemporary(f.enc, left);
  if (left.empty()) return TBackupResult::Ok;
  return Fail(TBackupResult::TemporaryFileLeft, LeftTemporariesDetail(left));
}

bool TBackupJob::DumpOnServer(const std::string& dumpPath) {
  ReportStage(parent->ctx.progress, TJobStage::ServerBackup, 0);
  // The server writes the dump under its own account: a file or link already at the name would
  // be written through, or read and archived as if the server had made it.
  if (!IsFreeName(dumpPath)) {
    outcome_.detail = dumpPath + ": the name is taken before the server's backup";
    return false;
  }
  JournalTemporary(dumpPath);
  bool ok = true;
  try {
    command->SetCommandText(
        "BACKUP DATABASE " + QuoteIdentifier(databaseName) + " TO DISK = " + QuoteString(dumpPath) +
        " WITH " + (parent->ctx.verifyPageChecksums ? "CHECKSUM, " : "") + ServerStatsOption());
    // A stop cancels the statement: the server leaves no dump and the database as it was.
    RunServerStep(*command, parent->ctx.progress, TServerStepStop::Cancel);
  } catch (const std::exception& e) {
    Trace("backup", "the backup statement failed: " + ErrorTraceText(e));
    outcome_.detail = ServerErrorDetail(e);
    outcome_.connectionLost = IsConnectionLost(e);
    ok = false;
  }
  if (IsFreeName(dumpPath)) return ok;
  if (!IsServerDump(dumpPath)) {
    outcome_.detail = dumpPath +
                      ": what stands there is not the server's dump (a link, or a file "
                      "of several names); it is left as it is";
    return false;
  }
  ReportFiles(parent->ctx.progress, {dumpPath});
  return ok;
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
