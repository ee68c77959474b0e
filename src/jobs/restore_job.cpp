#include "jobs/restore_job.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_pipeline.h"
#include "archive/cipher.h"
#include "archive/file_stream.h"
#include "archive/job_files.h"
#include "common/deployment_settings.h"
#include "common/platform.h"
#include "common/trace.h"
#include "common/unicode_text.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "jobs/failure_detail.h"
#include "jobs/job_results.h"
#include "jobs/restore_messages.h"

namespace {

// Bytes 4 to 11 of an Access database file.
constexpr char kAccessSignature[8] = {'S', 't', 'a', 'n', 'd', 'a', 'r', 'd'};
constexpr size_t kSignatureEnd = 12;

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The name in the header is outside input: it becomes the database the server replaces and,
// with "_log", part of a file path on the server.
bool HeaderNameIsRestorable(const TArchiveHeader& h, const std::string& name) {
  if (h.version == 3) {
    const std::string stored = h.dbNameBytes.substr(0, h.dbNameBytes.find('\0'));
    if (!IsValidUtf8(stored)) return false;
  }
  return IsRestorableDatabaseName(name);
}

// Compares bytes 4 to 11 of the dump with the Access signature. nullopt when the dump cannot be
// read or is too short to hold the signature: such a dump is damaged, whatever its kind.
std::optional<bool> HasAccessSignature(const std::string& dumpPath) {
  TFileStream dump(dumpPath, TFileStream::Mode::ReadOwnFile);
  if (!dump.IsOpen()) return std::nullopt;
  uint8_t start[kSignatureEnd];
  size_t got = 0;
  while (got < sizeof start) {
    const int64_t n = dump.Read(start + got, sizeof start - got);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof start) return std::nullopt;
  return std::equal(start + 4, start + kSignatureEnd,
                    reinterpret_cast<const uint8_t*>(kAccessSignature));
}

// The archive's path, or its name in the folder that holds the temporaries instead.
std::string TempBase(const std::string& archivePath, const std::string& tempFolder) {
  if (tempFolder.empty()) return archivePath;
  return IncludeTrailingPathDelimiter(tempFolder) + FileNameOf(archivePath);
}

// One run of the restore's file pipeline. Each step returns Ok to go on, or the result the
// restore ends with.
class TRestorePipeline {
 public:
  TRestorePipeline(const TRestoreRequest& request, TRestoreOutcome& outcome)
      : request_(request),
        outcome_(outcome),
        archivePath_(request.archivePath),
        encPath_(EncryptedTempPath(TempBase(archivePath_, request.tempFolder))),
        tmpPath_(CompressedTempPath(TempBase(archivePath_, request.tempFolder))),
        sqlMode_(request.dbType == TDbKind::SqlServer) {}
  ~TRestorePipeline() { SecureWipe(archivePassword_); }
  TRestorePipeline(const TRestorePipeline&) = delete;
  TRestorePipeline& operator=(const TRestorePipeline&) = delete;

  TRestoreResult CheckTargetName() const;
  TRestoreResult ReadHeader();
  TRestoreResult UnpackIntoDump();
  TRestoreResult RestoreDatabase(TDbCommand& cmd, TDbDataSet& dataset);
  // The code the restore ends with once every step went through.
  TRestoreResult Finish(TRestoreResult result);

 private:
  bool CheckPassword(const TArchiveHeader& h);
  TRestoreResult CopyPayloadOnly();
  void CopyPayloadPrefix(uint64_t size);
  // code, with the failure's cause noted for the outcome.
  TRestoreResult Fail(TRestoreResult code, std::string detail);
  TRestoreResult CheckDumpKind(bool inflated);

  const TRestoreRequest& request_;
  TRestoreOutcome& outcome_;
  const std::string archivePath_;
  const std::string encPath_;
  const std::string tmpPath_;
  std::string dumpPath_;
  const bool sqlMode_;
  std::string databaseName_;
  std::string archivePassword_;
  bool examineDump_ = true;
  std::vector<std::string> left_;  // temporaries that could not be deleted, with the reason
  // The archive positioned at its payload, and the ".tmp.enc" copy, between the two steps.
  TFileStream archive_, enc_;
  uint64_t payloadStart_ = 0, payloadSize_ = 0;
};

TRestoreResult TRestorePipeline::CheckTargetName() const {
  const std::string& target = request_.restoreAs;
  if (target.empty()) return TRestoreResult::Ok;
  // An Access database is one file: another name would still replace it.
  if (!sqlMode_) return TRestoreResult::AccessFileNotReplaced;
  return IsValidUtf8(target) && IsRestorableDatabaseName(target)
             ? TRestoreResult::Ok
             : TRestoreResult::DatabaseCheckFailed;
}

bool TRestorePipeline::CheckPassword(const TArchiveHeader& h) {
  std::string entered =
      request_.password.empty() ? Deployment().ArchivePassPhrase : request_.password;
  auto matched = MatchArchivePassword(h.passwordBlock, entered);
  SecureWipe(entered);
  if (!matched) return false;
  archivePassword_.assign(*matched);
  SecureWipe(*matched);
  return true;
}

TRestoreResult TRestorePipeline::ReadHeader() {
  if (!archive_.Open(archivePath_, TFileStream::Mode::Read))
    return Fail(TRestoreResult::ArchiveUnreadable,
                FileStepDetail(TFileStep::Opening, archivePath_, archive_.LastError()));
  TArchiveHeader h;
  const auto headerUnreadable = [this] {
    return Fail(TRestoreResult::ArchiveUnreadable,
                LangStore().Text(TextId::ArchiveHeaderStep) + ": " +
                    (archive_.LastError().empty() ? LangStore().Text(TextId::ArchiveEndsEarly)
                                                  : archive_.LastError()));
  };
  switch (ReadAcceptedHeader(archive_, h)) {
    case THeaderRefusal::None:
      break;
    case THeaderRefusal::NotAnArchive:
    case THeaderRefusal::UnknownVersion:
      return TRestoreResult::NotAnArchiveOfThisKind;
    case THeaderRefusal::TooShort:
    case THeaderRefusal::Incomplete:
      return headerUnreadable();
  }
  if (sqlMode_ && h.kind != kKindSqlServer) return TRestoreResult::NotAnArchiveOfThisKind;
  examineDump_ = sqlMode_ || h.kind != kKindAccess;
  databaseName_ = RestoreDatabaseName(h);
  if (sqlMode_ && !HeaderNameIsRestorable(h, databaseName_))
    return TRestoreResult::NotAnArchiveOfThisKind;
  if (!CheckPassword(h))
    return h.version == 2 ? TRestoreResult::WrongPasswordFormat2 : TRestoreResult::WrongPassword;
  const auto size = archive_.Size();
  if (!size || *size < h.headerLength) return TRestoreResult::ArchiveUnreadable;
  payloadStart_ = h.headerLength;
  payloadSize_ = *size - h.headerLength;
  // Made only once the header and the password passed: a refused archive or a wrong password
  // leaves nothing beside the archive for anyone to clear away.
  if (!CreateJobFile(enc_, encPath_, TFileStream::Mode::Create, request_.progress))
    return Fail(TRestoreResult::ArchiveUnreadable,
                FileStepDetail(TFileStep::Creating, encPath_, enc_.LastError()));
  return TRestoreResult::Ok;
}

TRestoreResult TRestorePipeline::Fail(TRestoreResult code, std::string detail) {
  outcome_.detail = std::move(detail);
  return code;
}

// The payload copy alone, for a restore that cannot decrypt: the copy's own failure comes first.
TRestoreResult TRestorePipeline::CopyPayloadOnly() {
  ReportStage(request_.progress, TJobStage::ReadArchive, payloadSize_);
  if (!archive_.Seek(payloadStart_) ||
      !CopyFileBytesWatched(archive_, enc_, payloadSize_, request_.progress))
    return Fail(TRestoreResult::ArchiveUnreadable,
                LangStore().Text(TextId::PayloadCopyStep) + " " + encPath_ + ": " +
                    (archive_.LastError().empty() ? enc_.LastError() : archive_.LastError()));
  archive_.Close();
  if (!enc_.Close())
    return Fail(TRestoreResult::ArchiveUnreadable,
                FileStepDetail(TFileStep::Writing, encPath_, enc_.LastError()));
  return TRestoreResult::Ok;
}

// The ".tmp.enc" copy of the part of the payload read before a read failed.
void TRestorePipeline::CopyPayloadPrefix(uint64_t size) {
  if (archive_.Seek(payloadStart_)) CopyFileBytes(archive_, enc_, size);
  archive_.Close();
}

// Decrypts the payload and inflates it into the dump in one pass over the archive. The payload
// copy (".tmp.enc") and the decrypted copy (".tmp") are made where the stages run one after
// another made them, but filled only when a failure leaves them behind: once the dump is
// whole they are deleted unread, and writing them cost about as much as inflating.
TRestoreResult TRestorePipeline::UnpackIntoDump() {
  std::optional<TArchiveKey> key;
  std::string keyError;
  try {
    key = DeriveArchiveKey(archivePassword_);
  } catch (const std::exception& e) {
    keyError = e.what();
    Trace("restore", "deriving the archive key failed: " + keyError);
  }
  SecureWipe(archivePassword_);
  if (!key) {
    if (const TRestoreResult code = CopyPayloadOnly(); code != TRestoreResult::Ok) return code;
    // Nothing was decrypted yet: what this restore made is of no use to anyone. (The decrypted
    // copy was not begun; a file at its name is not this restore's.)
    DeleteFileIfExists(encPath_);
    return Fail(TRestoreResult::DecryptionFailed,
                LangStore().Text(TextId::ArchiveKeyStep) + ": " + keyError);
  }
  TCbcCipher cipher(*key);
  SecureWipe(key->data(), key->size());
  TFileStream tmp;  // the database in the clear
  if (!CreateJobFile(tmp, tmpPath_, TFileStream::Mode::CreatePrivate, request_.progress) ||
      !cipher.Ok()) {
    const std::string why = !tmp.IsOpen()
                                ? FileStepDetail(TFileStep::Creating, tmpPath_, tmp.LastError())
                                : "the cipher could not be set up";
    if (const TRestoreResult code = CopyPayloadOnly(); code != TRestoreResult::Ok) return code;
    return Fail(TRestoreResult::DecryptionFailed, why);
  }

  dumpPath_ = RestoreDumpPath(request_.workingFolder, TimestampText(Now()));
  // The database in the clear; a SQL Server of another account sharing the working folder's group
  // must read it.
  TFileStream dump;
  CreateJobFile(dump, dumpPath_,
                sqlMode_ ? TFileStream::Mode::CreateForServer : TFileStream::Mode::CreatePrivate,
                request_.progress, TJobFileLife::MayBeKept);
  const std::string dumpOpenError = dump.LastError();
  // A dump that is not kept becomes the Access file, which is flushed to the disk: let the disk
  // work while the dump is being written.
  if (!sqlMode_ && !request_.keepDump) dump.WriteBackEarly();
  ReportStage(request_.progress, TJobStage::Inflate, payloadSize_);
  TWatchedSource watched(archive_, request_.progress);
  // A dump that cannot be made fails the pass at its first write; the payload is still read to
  // its end, since a copy that fails would have come first.
  const TPipelineResult pass =
      UnpackPayload(watched, payloadSize_, cipher, dump, /*readToEnd=*/true);
  if (pass.FailedAt(TPipelineStage::Read) || pass.FailedAt(TPipelineStage::Decrypt)) {
    // An earlier stage failed: the later ones would not have begun.
    if (dump.IsOpen()) {
      dump.Close();
      DeleteFileIfExists(dumpPath_);
    }
    tmp.Close();
    if (pass.FailedAt(TPipelineStage::Read)) {
      DeleteFileIfExists(tmpPath_);
      // The copy holds what was read; none of it after a stop, which must not wait for it.
      if (!watched.Stopped()) CopyPayloadPrefix(pass.bytesRead);
      enc_.Close();
      return Fail(TRestoreResult::ArchiveUnreadable,
                  FileStepDetail(TFileStep::Reading, archivePath_, pass.reason));
    }
    if (const TRestoreResult code = CopyPayloadOnly(); code != TRestoreResult::Ok) return code;
    return Fail(TRestoreResult::DecryptionFailed, pass.Detail());
  }
  archive_.Close();
  tmp.Close();
  enc_.Close();
  DeleteJobTemporary(encPath_, left_);
  const bool dumpOpened = dump.IsOpen();
  const bool closed = dump.Close();
  if (!pass.Ok() || !closed)
    outcome_.detail = !dumpOpened ? FileStepDetail(TFileStep::Creating, dumpPath_, dumpOpenError)
                      : pass.FailedAt(TPipelineStage::Write)
                          ? FileStepDetail(TFileStep::Writing, dumpPath_, pass.reason)
                      : !pass.Ok()
                          ? pass.Detail()
                          : FileStepDetail(TFileStep::Writing, dumpPath_, dump.LastError());
  return CheckDumpKind(pass.Ok() && closed);
}

// Checks that the dump is of the current database kind.
TRestoreResult TRestorePipeline::CheckDumpKind(bool inflated) {
  TRestoreResult result = TRestoreResult::Ok;
  if (inflated && examineDump_) {
    const auto isAccess = HasAccessSignature(dumpPath_);
    if (!isAccess) {
      inflated = false;
      outcome_.detail = "the dump is too short to hold a database";
    } else if (!sqlMode_ && !*isAccess)
      result = TRestoreResult::NoAccessDatabase;
    else if (sqlMode_ && *isAccess)
      result = TRestoreResult::AccessArchiveOnSqlServer;
  }
  DeleteJobTemporary(tmpPath_, left_);
  if (!inflated) return TRestoreResult::DecompressionFailed;
  if (result == TRestoreResult::NoAccessDatabase && !request_.keepDump)
    DeleteFileIfExists(dumpPath_);
  return result;
}

TRestoreResult TRestorePipeline::RestoreDatabase(TDbCommand& cmd, TDbDataSet& dataset) {
  // Runs to its end once begun: a restore cut short would leave the database unusable.
  ReportStage(request_.progress, TJobStage::ServerRestore, 0);
  try {
    return RestoreOnServer(cmd, dataset, dumpPath_, databaseName_, request_, outcome_);
  } catch (const std::exception& e) {
    Trace("restore", "the database step failed: " + ErrorTraceText(e));
    outcome_.detail = ServerErrorDetail(e);
    outcome_.connectionLost = IsConnectionLost(e);
    return TRestoreResult::StatementFailed;
  } catch (...) {
    Trace("restore", "the database step failed");
    return TRestoreResult::StatementFailed;
  }
}

TRestoreResult TRestorePipeline::Finish(TRestoreResult result) {
  // The dump is all that holds the database when the file it replaces was left incomplete.
  const bool dumpNeeded = !outcome_.aftermath.keptDump.empty();
  if (!request_.keepDump && !dumpNeeded) DeleteJobTemporary(dumpPath_, left_);
  if (result != TRestoreResult::Ok || left_.empty()) return result;
  outcome_.detail = LeftTemporariesDetail(left_);
  return TRestoreResult::TemporaryFileLeft;
}

}  // namespace

bool IsSystemDatabaseName(const std::string& name) {
  // The server takes a name with trailing blanks for the same name without them.
  std::string n = AsciiLower(name);
  n.erase(n.find_last_not_of(' ') + 1);
  return n == "master" || n == "model" || n == "msdb" || n == "tempdb";
}

bool IsRestorableDatabaseName(const std::string& name) {
  if (IsSystemDatabaseName(name)) return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

TRestoreJob::TRestoreJob(TDbCommand& cmd, TDbDataSet& dataset, TRestoreRequest request,
                         IWaitWindow& wf)
    : cmd_(cmd), dataset_(dataset), request_(std::move(request)), waitWindow_(wf) {}

// The worker reads this object's members until it ends.
TRestoreJob::~TRestoreJob() { thread_.WaitFor(); }

void TRestoreJob::Execute() {
  try {
    outcome_ = RunRestoreSteps(cmd_, dataset_, request_);
  } catch (const std::exception& e) {
    // RunRestoreSteps turns every failure into a code; this only keeps a surprise from passing
    // as 0.
    outcome_ = {Code(TRestoreResult::StatementFailed), e.what(), {}, IsConnectionLost(e), false};
  } catch (...) {
    outcome_ = {Code(TRestoreResult::StatementFailed), {}, {}, false, false};
  }
  IJobProgress* progress = request_.progress;
  outcome_.stopped = outcome_.code != 0 && progress && progress->StopRequested();
  waitWindow_.Close();
}

TRestoreOutcome TBackupEngine::RestoreBackup(TDbCommand& command, TDbDataSet& dataset,
                                             const TRestoreRequest& request) {
  std::unique_ptr<IWaitWindow> wf = ctx.ui ? ctx.ui->CreateWaitWindow() : MakeConsoleWaitWindow();
  TRestoreOutcome outcome;
  {
    TRestoreJob worker(command, dataset, request, *wf);
    worker.Start();
    wf->ShowModal();
    worker.WaitFor();
    outcome = worker.Outcome();
  }
  if (!outcome.detail.empty())
    Trace("restore", "ended with " + std::to_string(outcome.code) + ": " + outcome.detail);
  if (ctx.ui) ctx.ui->ShowMessage(RestoreOutcomeText(outcome.code, outcome.aftermath));
  return outcome;
}

TRestoreOutcome RunRestoreSteps(TDbCommand& command, TDbDataSet& dataset,
                                const TRestoreRequest& request) {
  TRestoreOutcome outcome;
  TRestorePipeline restore(request, outcome);
  outcome.code = Code([&] {
    if (const TRestoreResult code = restore.CheckTargetName(); code != TRestoreResult::Ok)
      return code;
    if (const TRestoreResult code = restore.ReadHeader(); code != TRestoreResult::Ok) return code;
    if (const TRestoreResult code = restore.UnpackIntoDump(); code != TRestoreResult::Ok)
      return code;
    return restore.Finish(restore.RestoreDatabase(command, dataset));
  }());
  return outcome;
}
