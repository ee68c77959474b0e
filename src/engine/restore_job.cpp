#include "restore_job.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include "archive_format.h"
#include "cipher.h"
#include "codec.h"
#include "deployment_settings.h"
#include "file_stream.h"
#include "job_files.h"
#include "platform.h"
#include "restore_messages.h"
#include "text_utf.h"

namespace {

constexpr int kRestoreTimeoutSeconds = 600;
// Bytes 4 to 11 of an Access database file.
constexpr char kAccessSignature[8] = {'S', 't', 'a', 'n', 'd', 'a', 'r', 'd'};

std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The name in the header is outside input: it becomes the database the server replaces and,
// with "_log", part of a file path on the server.
bool IsAcceptableDatabaseName(const TArchiveHeader& h, const std::string& name) {
  if (h.version == 3) {
    const std::string stored = h.dbNameBytes.substr(0, h.dbNameBytes.find('\0'));
    if (!IsValidUtf8(stored)) return false;
  }
  if (IsSystemDatabaseName(name)) return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// Everything up to and including the last path delimiter.
std::string FolderOf(const std::string& path) {
  const auto pos = path.find_last_of("\\/");
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::shared_ptr<TDbRows> Run(TDbCommand& cmd, const std::string& sql) {
  cmd.SetCommandText(sql);
  return cmd.Execute();
}

void Query(TDbCommand& cmd, TDbDataSet& ds, const std::string& sql) {
  ds.Close();
  ds.Attach(Run(cmd, sql));
  ds.First();
}

// Compares bytes 4 to 11 of the dump with the Access signature. nullopt on a read error.
std::optional<bool> HasAccessSignature(const std::string& dumpPath) {
  TFileStream dump(dumpPath, TFileStream::Mode::Read);
  if (!dump.IsOpen()) return std::nullopt;
  uint8_t start[12];
  size_t got = 0;
  while (got < sizeof start) {
    const int64_t n = dump.Read(start + got, sizeof start - got);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof start) return false;
  return std::equal(start + 4, start + 12, reinterpret_cast<const uint8_t*>(kAccessSignature));
}

}  // namespace

bool IsSystemDatabaseName(const std::string& name) {
  // The server takes a name with trailing blanks for the same name without them.
  std::string n = AsciiLower(name);
  n.erase(n.find_last_not_of(' ') + 1);
  return n == "master" || n == "model" || n == "msdb" || n == "tempdb";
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

TRestoreThread::~TRestoreThread() { WaitFor(); }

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
  if (ctx.ui) ctx.ui->ShowMessage(RestoreOutcomeText(code));
  return code;
}

int32_t TBackup::Restore2(TDbCommand& Cmd, TDbDataSet& dataset, const std::string& filename,
                          int32_t databaseType, const std::string& accessDB) {
  // Gives the wait window time to appear before the work starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool sqlMode = databaseType == kDbTypeSqlServer;
  const std::string encPath = EncryptedTempPath(filename);
  const std::string tmpPath = CompressedTempPath(filename);
  bool temporaryLeft = false;
  IJobProgress* progress = ctx.progress;
  ReportFiles(progress, {encPath, tmpPath});

  // Header, password, payload copy.
  TArchiveHeader h;
  std::string databaseName;
  std::string archivePassword;
  bool examineDump = true;
  {
    TFileStream archive(filename, TFileStream::Mode::Read);
    if (!archive.IsOpen()) return 21;
    TFileStream enc(encPath, TFileStream::Mode::Create);
    if (!enc.IsOpen()) return 21;
    if (!ReadHeaderStart(archive, h)) return 21;
    const bool startMatches = HasArchiveMagic(h) && (!sqlMode || h.kind == kKindSqlServer);
    if (!startMatches) {
      enc.Close();
      DeleteFileIfExists(encPath);
      return 26;
    }
    examineDump = sqlMode || h.kind != kKindAccess;
    if (h.version < 1 || h.version > kNewestHeaderVersion) return 26;
    if (!ReadHeaderFields(archive, h) || !ReadHeaderPasswordBlock(archive, h)) return 21;
    databaseName = RestoreDatabaseName(h);
    if (sqlMode && !IsAcceptableDatabaseName(h, databaseName)) {
      enc.Close();
      DeleteFileIfExists(encPath);
      return 26;
    }
    std::string entered = pwd.empty() ? Deployment().ArchivePassPhrase : pwd;
    auto matched = MatchArchivePassword(h.passwordBlock, entered);
    SecureWipe(entered);
    if (!matched) return h.version == 2 ? 251 : 25;
    archivePassword = std::move(*matched);
    const auto size = archive.Size();
    if (!size || *size < h.headerLength) return 21;
    ReportStage(progress, TJobStage::ReadArchive, *size - h.headerLength);
    TWatchedSource source(archive, progress);
    if (!CopyBytes(source, enc, *size - h.headerLength)) return 21;
    if (!enc.Close()) return 21;
  }

  // Decryption.
  {
    TFileStream in(encPath, TFileStream::Mode::Read);
    TFileStream out(tmpPath, TFileStream::Mode::Create);
    TArchiveKey key = DeriveArchiveKey(archivePassword);
    SecureWipe(archivePassword);
    TCbcCipher cipher(key);
    SecureWipe(key.data(), key.size());
    if (!in.IsOpen() || !out.IsOpen() || !cipher.Ok()) return 22;
    const auto size = in.Size();
    ReportStage(progress, TJobStage::Decrypt, size.value_or(0));
    TWatchedSource source(in, progress);
    if (!size || !DecryptStream(cipher, source, out, *size) || !out.Close()) return 22;
    in.Close();
    if (!DeleteFileIfExists(encPath)) temporaryLeft = true;
  }

  // Decompression into the dump, and the check that it is of the current kind.
  const std::string dumpPath = RestoreDumpPath(bckset.roboczy, TimestampText(Now()));
  ReportFiles(progress, {dumpPath});
  int32_t result = 0;
  {
    bool inflated = false;
    {
      TFileStream in(tmpPath, TFileStream::Mode::Read);
      TFileStream dump(dumpPath, TFileStream::Mode::Create);
      if (in.IsOpen() && dump.IsOpen()) {
        ReportStage(progress, TJobStage::Inflate, in.Size().value_or(0));
        TWatchedSource source(in, progress);
        inflated = MakeArchiveCodec()->Decompress(source, dump);
        inflated = dump.Close() && inflated;
      }
    }
    if (inflated && examineDump) {
      const auto isAccess = HasAccessSignature(dumpPath);
      if (!isAccess)
        inflated = false;
      else if (!sqlMode && !*isAccess)
        result = 27;
      else if (sqlMode && *isAccess)
        result = 271;
    }
    if (!DeleteFileIfExists(tmpPath)) temporaryLeft = true;
    if (!inflated) return 23;
    if (result == 27 && !ctx.bakSave) DeleteFileIfExists(dumpPath);
    if (result != 0) return result;
  }

  // The database step runs to its end once begun: a restore cut short would leave the
  // database unusable.
  ReportStage(progress, TJobStage::ServerRestore, 0);
  try {
    int32_t restoreResult = 0;
    RestoreLAN(Cmd, dataset, dumpPath, restoreResult, databaseType, accessDB, databaseName);
    result = restoreResult;
  } catch (...) {
    result = 24;
  }
  if (!ctx.bakSave && !DeleteFileIfExists(dumpPath) && result == 0) temporaryLeft = true;
  if (result == 0 && temporaryLeft) result = 10;
  return result;
}

void TBackup::RestoreLAN(TDbCommand& Cmd, TDbDataSet& dataset, const std::string& filename,
                         int32_t& restoreResult, int32_t databaseType, const std::string& accessDB,
                         const std::string& databaseName) {
  restoreResult = 0;
  if (databaseType != kDbTypeSqlServer) {
    if (!ReplaceFileWithCopy(filename, accessDB)) restoreResult = 52;
    return;
  }

  try {
    const auto rows = Run(
        Cmd, "SELECT name FROM master.dbo.sysdatabases WHERE name = " + QuoteString(databaseName));
    if (!rows || rows->rows.empty()) Run(Cmd, "CREATE DATABASE " + QuoteIdentifier(databaseName));
  } catch (const std::exception&) {
    restoreResult = 283;
    return;
  }

  Cmd.SetCommandTimeout(kRestoreTimeoutSeconds);
  const std::string db = QuoteIdentifier(databaseName);
  std::exception_ptr failure;
  try {
    [&] {
      if (ctx.setRestrictedUser)
        Run(Cmd, "ALTER DATABASE " + db + " SET RESTRICTED_USER WITH ROLLBACK IMMEDIATE");

      Query(Cmd, dataset, "RESTORE FILELISTONLY FROM DISK = " + QuoteString(filename));
      if (dataset.RecordCount() == 0) {
        restoreResult = 280;
        return;
      }
      std::vector<TDBInfo> kept;
      for (int i = 0; i < dataset.RecordCount(); ++i, dataset.Next()) {
        const std::string logical = dataset.FieldByName("LogicalName").AsString();
        if (logical == databaseName || logical == databaseName + "_log")
          kept.push_back({logical, dataset.FieldByName("PhysicalName").AsString()});
      }
      if (kept.empty()) {
        restoreResult = 282;
        return;
      }

      Query(Cmd, dataset,
            "SELECT name, physical_name FROM sys.master_files WHERE name = " +
                QuoteString(databaseName));
      if (dataset.RecordCount() == 0) {
        restoreResult = 281;
        return;
      }
      std::string target;
      for (int i = 0; i < dataset.RecordCount(); ++i, dataset.Next())
        target = dataset.FieldByName("physical_name").AsString();
      dataset.Close();

      std::string sql =
          "RESTORE DATABASE " + db + " FROM DISK = " + QuoteString(filename) + " WITH REPLACE";
      if (kept[0].path != target) {
        sql += ", MOVE " + QuoteString(kept[0].name) + " TO " + QuoteString(target);
        if (kept.size() > 1)
          sql += ", MOVE " + QuoteString(kept[1].name) + " TO " +
                 QuoteString(FolderOf(target) + kept[1].name + ".ldf");
      }
      Run(Cmd, sql);
    }();
  } catch (...) {
    failure = std::current_exception();
  }

  // Whatever happened above, the product's users must be able to connect again.
  if (ctx.setRestrictedUser) {
    try {
      Run(Cmd, "ALTER DATABASE " + db + " SET MULTI_USER");
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}
