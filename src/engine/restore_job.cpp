#include "restore_job.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "archive_format.h"
#include "cipher.h"
#include "codec.h"
#include "deployment_settings.h"
#include "file_stream.h"
#include "platform.h"
#include "restore_messages.h"
#include "text_utf.h"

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
  TFileStream dump(dumpPath, TFileStream::Mode::Read);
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

// One run of the restore's file pipeline. Each step returns 0 to go on, or the result code the
// restore ends with.
class TRestorePipeline {
 public:
  TRestorePipeline(TBackup& backup, const std::string& archivePath, int32_t databaseType)
      : backup_(backup),
        archivePath_(archivePath),
        encPath_(EncryptedTempPath(archivePath)),
        tmpPath_(CompressedTempPath(archivePath)),
        sqlMode_(databaseType == kDbTypeSqlServer) {}
  ~TRestorePipeline() { SecureWipe(archivePassword_); }
  TRestorePipeline(const TRestorePipeline&) = delete;
  TRestorePipeline& operator=(const TRestorePipeline&) = delete;

  int32_t CheckTargetName() const;
  int32_t CopyPayloadOut();
  int32_t DecryptPayload();
  int32_t InflateDump();
  int32_t RestoreDatabase(TDbCommand& cmd, TDbDataSet& dataset, int32_t databaseType,
                          const std::string& accessDB);
  // The code the restore ends with once every step went through.
  int32_t Finish(int32_t result);

 private:
  bool CheckPassword(const TArchiveHeader& h);

  TBackup& backup_;
  const std::string archivePath_;
  const std::string encPath_;
  const std::string tmpPath_;
  std::string dumpPath_;
  const bool sqlMode_;
  std::string databaseName_;
  std::string archivePassword_;
  bool examineDump_ = true;
  bool temporaryLeft_ = false;
};

int32_t TRestorePipeline::CheckTargetName() const {
  const std::string& target = backup_.restoreAs;
  if (target.empty()) return 0;
  // An Access database is one file: another name would still replace it.
  if (!sqlMode_) return 52;
  return IsValidUtf8(target) && IsRestorableDatabaseName(target) ? 0 : 283;
}

bool TRestorePipeline::CheckPassword(const TArchiveHeader& h) {
  std::string entered = backup_.pwd.empty() ? Deployment().ArchivePassPhrase : backup_.pwd;
  auto matched = MatchArchivePassword(h.passwordBlock, entered);
  SecureWipe(entered);
  if (!matched) return false;
  archivePassword_.assign(*matched);
  SecureWipe(*matched);
  return true;
}

int32_t TRestorePipeline::CopyPayloadOut() {
  ReportFiles(backup_.ctx.progress, {encPath_, tmpPath_});
  TFileStream archive(archivePath_, TFileStream::Mode::Read);
  if (!archive.IsOpen()) return 21;
  TFileStream enc(encPath_, TFileStream::Mode::Create);
  if (!enc.IsOpen()) return 21;
  TArchiveHeader h;
  if (!ReadHeaderStart(archive, h)) return 21;
  const bool startMatches = HasArchiveMagic(h) && (!sqlMode_ || h.kind == kKindSqlServer);
  if (!startMatches) {
    enc.Close();
    DeleteFileIfExists(encPath_);
    return 26;
  }
  examineDump_ = sqlMode_ || h.kind != kKindAccess;
  if (h.version < 1 || h.version > kNewestHeaderVersion) return 26;
  if (!ReadHeaderFields(archive, h) || !ReadHeaderPasswordBlock(archive, h)) return 21;
  databaseName_ = RestoreDatabaseName(h);
  if (sqlMode_ && !HeaderNameIsRestorable(h, databaseName_)) {
    enc.Close();
    DeleteFileIfExists(encPath_);
    return 26;
  }
  if (!CheckPassword(h)) return h.version == 2 ? 251 : 25;
  const auto size = archive.Size();
  if (!size || *size < h.headerLength) return 21;
  ReportStage(backup_.ctx.progress, TJobStage::ReadArchive, *size - h.headerLength);
  if (!CopyFileBytesWatched(archive, enc, *size - h.headerLength, backup_.ctx.progress)) return 21;
  if (!enc.Close()) return 21;
  return 0;
}

int32_t TRestorePipeline::DecryptPayload() {
  TFileStream in(encPath_, TFileStream::Mode::Read);
  TFileStream out(tmpPath_, TFileStream::Mode::CreatePrivate);  // the database in the clear
  std::optional<TArchiveKey> key;
  try {
    key = DeriveArchiveKey(archivePassword_);
  } catch (const std::exception&) {
  }
  SecureWipe(archivePassword_);
  if (!key) {
    // Nothing was decrypted yet: what this restore made is of no use to anyone.
    in.Close();
    out.Close();
    DeleteFileIfExists(tmpPath_);
    DeleteFileIfExists(encPath_);
    return 22;
  }
  TCbcCipher cipher(*key);
  SecureWipe(key->data(), key->size());
  if (!in.IsOpen() || !out.IsOpen() || !cipher.Ok()) return 22;
  const auto size = in.Size();
  ReportStage(backup_.ctx.progress, TJobStage::Decrypt, size.value_or(0));
  TWatchedSource source(in, backup_.ctx.progress);
  if (!size || !DecryptStream(cipher, source, out, *size) || !out.Close()) return 22;
  in.Close();
  if (!DeleteFileIfExists(encPath_)) temporaryLeft_ = true;
  return 0;
}

// Inflates into the dump, then checks that the dump is of the current database kind.
int32_t TRestorePipeline::InflateDump() {
  dumpPath_ = RestoreDumpPath(backup_.bckset.roboczy, TimestampText(Now()));
  ReportFiles(backup_.ctx.progress, {dumpPath_});
  bool inflated = false;
  {
    TFileStream in(tmpPath_, TFileStream::Mode::Read);
    TFileStream dump(dumpPath_, TFileStream::Mode::Create);
    if (in.IsOpen() && dump.IsOpen()) {
      ReportStage(backup_.ctx.progress, TJobStage::Inflate, in.Size().value_or(0));
      TWatchedSource source(in, backup_.ctx.progress);
      inflated = MakeArchiveCodec()->Decompress(source, dump);
      inflated = dump.Close() && inflated;
    }
  }
  int32_t result = 0;
  if (inflated && examineDump_) {
    const auto isAccess = HasAccessSignature(dumpPath_);
    if (!isAccess)
      inflated = false;
    else if (!sqlMode_ && !*isAccess)
      result = 27;
    else if (sqlMode_ && *isAccess)
      result = 271;
  }
  if (!DeleteFileIfExists(tmpPath_)) temporaryLeft_ = true;
  if (!inflated) return 23;
  if (result == 27 && !backup_.ctx.bakSave) DeleteFileIfExists(dumpPath_);
  return result;
}

int32_t TRestorePipeline::RestoreDatabase(TDbCommand& cmd, TDbDataSet& dataset,
                                          int32_t databaseType, const std::string& accessDB) {
  // Runs to its end once begun: a restore cut short would leave the database unusable.
  ReportStage(backup_.ctx.progress, TJobStage::ServerRestore, 0);
  try {
    int32_t restoreResult = 0;
    backup_.RestoreLAN(cmd, dataset, dumpPath_, restoreResult, databaseType, accessDB,
                       databaseName_);
    return restoreResult;
  } catch (...) {
    return 24;
  }
}

int32_t TRestorePipeline::Finish(int32_t result) {
  // The dump is all that holds the database when the file it replaces was left incomplete.
  const bool dumpNeeded = !backup_.aftermath.keptDump.empty();
  if (!backup_.ctx.bakSave && !dumpNeeded && !DeleteFileIfExists(dumpPath_) && result == 0)
    temporaryLeft_ = true;
  return result == 0 && temporaryLeft_ ? 10 : result;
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

TRestoreThread::TRestoreThread(TBackup* parent, TDbCommand* cmd, TDbDataSet* dataset,
                               std::string filename, IWaitWindow* wf, int32_t databaseType,
                               std::string accessDB)
    : WF(wf),
      cmd(cmd),
      dataset(dataset),
      filename(std::move(filename)),
      parent(parent),
      databaseType(databaseType),
      accessDB(std::move(accessDB)) {}

// The worker reads this object's members until it ends.
TRestoreThread::~TRestoreThread() { thread_.WaitFor(); }

void TRestoreThread::Execute() {
  try {
    error = parent->Restore2(*cmd, *dataset, filename, databaseType, accessDB);
  } catch (...) {
    // Restore2 turns every failure into a code; this only keeps a surprise from passing as 0.
    error = 24;
  }
  WF->Close();
}

int32_t TBackup::ReBackup(TDbCommand& Cmd, TDbDataSet& dataset, const std::string& filename,
                          bool local) {
  (void)local;
  std::unique_ptr<IWaitWindow> wf = ctx.ui ? ctx.ui->CreateWaitWindow() : MakeConsoleWaitWindow();
  int32_t code = 0;
  {
    TRestoreThread worker(this, &Cmd, &dataset, filename, wf.get(), ctx.dbType, ctx.accessDB);
    worker.Start();
    wf->ShowModal();
    worker.WaitFor();
    code = worker.error;
  }
  if (ctx.ui) ctx.ui->ShowMessage(RestoreOutcomeText(code, aftermath));
  return code;
}

int32_t TBackup::Restore2(TDbCommand& Cmd, TDbDataSet& dataset, const std::string& filename,
                          int32_t databaseType, const std::string& accessDB) {
  aftermath = {};
  // Gives the wait window time to appear before the work starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  TRestorePipeline restore(*this, filename, databaseType);
  if (const int32_t code = restore.CheckTargetName()) return code;
  if (const int32_t code = restore.CopyPayloadOut()) return code;
  if (const int32_t code = restore.DecryptPayload()) return code;
  if (const int32_t code = restore.InflateDump()) return code;
  return restore.Finish(restore.RestoreDatabase(Cmd, dataset, databaseType, accessDB));
}
