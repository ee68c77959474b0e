#include "backup_job.h"

#include <sys/stat.h>

#include <exception>

#include "archive_format.h"
#include "cipher.h"
#include "codec.h"
#include "deployment_settings.h"
#include "file_stream.h"
#include "job_files.h"
#include "platform.h"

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
  } else if (dbType == kDbTypeAccess) {
    // A partial copy would be archived as if it were the whole database.
    ReportStage(progress, TJobStage::CopyDatabase, 0);
    if (FileExists(accessDB) && !CopyWholeFile(accessDB, dumpPath, false)) return 2;
  }

  step_ = 2;
  {
    TFileStream dump(dumpPath, TFileStream::Mode::Read);
    if (!dump.IsOpen()) return 2;
    // The compressed dump is the database in the clear.
    TFileStream out(tmpPath, TFileStream::Mode::CreatePrivate);
    if (!out.IsOpen()) return 2;
    step_ = 3;
    ReportStage(progress, TJobStage::Compress, dump.Size().value_or(0));
    TWatchedSource source(dump, progress);
    bool ok = MakeArchiveCodec()->Compress(source, out);
    ok = out.Close() && ok;
    if (!ok) return 3;
  }
  if (!DeleteFileIfExists(dumpPath)) temporaryLeft = true;

  step_ = 4;
  {
    TFileStream in(tmpPath, TFileStream::Mode::Read);
    if (!in.IsOpen()) return 4;
    TFileStream out(encPath, TFileStream::Mode::Create);
    if (!out.IsOpen()) return 4;
    step_ = 5;
    std::string passPhrase = Deployment().ArchivePassPhrase;
    TArchiveKey key = DeriveArchiveKey(passPhrase);
    SecureWipe(passPhrase);
    TCbcCipher cipher(key);
    SecureWipe(key.data(), key.size());
    if (!cipher.Ok()) return 5;
    step_ = 6;
    const auto size = in.Size();
    ReportStage(progress, TJobStage::Encrypt, size.value_or(0));
    TWatchedSource source(in, progress);
    bool ok = size && EncryptStream(cipher, source, out, *size);
    ok = out.Close() && ok;
    if (!ok) return 6;
  }
  if (!DeleteFileIfExists(tmpPath)) temporaryLeft = true;

  step_ = 7;
  {
    TFileStream in(encPath, TFileStream::Mode::Read);
    if (!in.IsOpen()) return 7;
    TPartialFileGuard partial(partPath);
    TFileStream out(partPath, TFileStream::Mode::Create);
    if (!out.IsOpen()) return 7;
    out.WriteBackEarly();
    step_ = 8;
    if (!WriteHeaderStart(out, dbType)) return 8;
    step_ = 13;
    if (!WriteHeaderNames(out, databaseName, companyName)) return 13;
    step_ = 9;
    if (!WriteHeaderDate(out, now)) return 9;
    step_ = 11;
    if (!WriteHeaderVersions(out, baseVersion)) return 11;
    step_ = 12;
    const auto block = EncPWD2(Deployment().ArchivePassPhrase);
    if (!block || !WriteHeaderPasswordBlock(out, *block)) return 12;
    const auto size = in.Size();
    ReportStage(progress, TJobStage::WriteArchive, size.value_or(0));
    if (!size || !CopyFileBytesWatched(in, out, *size, progress) || !out.Sync() || !out.Close())
      return 12;
    if (!RenameReplacing(partPath, archivePath)) return 12;
    partial.Dismiss();
  }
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
