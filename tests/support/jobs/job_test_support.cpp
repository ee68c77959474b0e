/*
 * Writes archive files byte by byte and gives the job fixtures their setups. The header fields
 * come first, then the encrypted password block, then the dump, compressed and then encrypted,
 * with an optional flipped byte or a cut. DecryptPayload and InflatePayload undo those two payload
 * steps in reverse order. TRecordingJobUi keeps every message and every wait-window label under
 * one mutex, which TRecordingWaitWindow shares as a friend. TAccessJobTest and TCraftedRestore
 * each build their folders, set the engine's UI to the recorder, and read only the result code of
 * the restore.
 */
#include "job_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "archive/archive_format.h"
#include "archive/cipher.h"
#include "archive/codec.h"
#include "common/deployment_settings.h"
#include "common/os/file_operations.h"

namespace fs = std::filesystem;

namespace {

// A restore over an Access database through a working folder; the archive is set by the caller.
TRestoreRequest AccessRestore(const std::string& accessDB, const std::string& work) {
  TRestoreRequest request;
  request.dbType = TDbKind::Access;
  request.accessDB = accessDB;
  request.workingFolder = work;
  return request;
}

// The data set the restore fills is thrown away; only the result's code reaches the test.
int32_t RestoreCodeOf(TBackupEngine& backup, TDbCommand& cmd, const TRestoreRequest& request) {
  TDbDataSet ds;
  return backup.RestoreBackup(cmd, ds, request).code;
}

}  // namespace

// Overwriting lets the same destination be refilled, and the explicit owner read and write bits
// keep the copy writable even when the fixture file is read-only.
void CopyAccessFixture(const std::string& name, const std::string& dst) {
  fs::copy_file(AccessFixturePath(name), dst, fs::copy_options::overwrite_existing);
  fs::permissions(dst, fs::perms::owner_read | fs::perms::owner_write);
}

void WriteCraftedArchive(const std::string& path, const TArchiveSpec& spec) {
  const std::string phrase = Deployment().ArchivePassPhrase;
  // An empty password in the spec falls back to the deployment's pass phrase, so a test sets only
  // the one it wants to get wrong.
  const std::string blockPw = spec.blockPassword.empty() ? phrase : spec.blockPassword;
  const std::string payloadPw = spec.payloadPassword.empty() ? phrase : spec.payloadPassword;

  // A fixed date and base version keep every crafted header identical for the same spec; these
  // bytes hold only the named fields, and the password block is appended right after them.
  std::string header =
      HeaderFieldBytes(spec.magic, spec.kind, spec.version, spec.dbName, spec.company,
                       *ParseDateTimeText("2024-05-17 10:20:30"), "3.1.2.7");
  const auto block = EncryptPassword(blockPw);
  header.append(reinterpret_cast<const char*>(block->data()), block->size());

  MemorySource dumpSrc(spec.dump);
  MemorySink compressed;
  if (!MakeArchiveCodec()->Compress(dumpSrc, compressed)) throw std::runtime_error("compress");
  TCbcCipher cipher(DeriveArchiveKey(payloadPw));
  // The cipher writes into a buffer of exactly the compressed length, so the payload is the same
  // size as the compressed dump.
  std::string payload(compressed.bytes.size(), '\0');
  cipher.Encrypt(reinterpret_cast<const uint8_t*>(compressed.bytes.data()),
                 reinterpret_cast<uint8_t*>(payload.data()), payload.size());
  // The offset counts within the encrypted payload only, not the whole file; at() throws when it
  // lies past the payload's end.
  if (spec.corruptAt) payload.at(*spec.corruptAt) ^= 0x5A;

  std::string file = header + payload;
  // Unlike corruptAt, this length counts from the start of the file, so it can cut inside the
  // header.
  if (spec.truncateTo) file.resize(*spec.truncateTo);
  WriteFileBytes(path, file);
}

// Forwards everything to a console wait window and, on ShowModal, records the label shown at that
// moment into the owning UI.
class TRecordingWaitWindow : public IWaitWindow {
 public:
  explicit TRecordingWaitWindow(TRecordingJobUi& ui) : ui_(ui), inner_(MakeConsoleWaitWindow()) {}
  std::string LabelText() const override { return inner_->LabelText(); }
  void SetLabelText(const std::string& text) override { inner_->SetLabelText(text); }
  void ShowModal() override {
    {
      // The lock is released before the inner ShowModal blocks, so ShowMessage, Messages and
      // Labels called from another thread don't wait for the window to close.
      std::lock_guard<std::mutex> lock(ui_.mutex_);
      ui_.labels_.push_back(inner_->LabelText());
    }
    inner_->ShowModal();
  }
  void Close() override { inner_->Close(); }

 private:
  TRecordingJobUi& ui_;
  std::unique_ptr<IWaitWindow> inner_;
};

std::unique_ptr<IWaitWindow> TRecordingJobUi::CreateWaitWindow() {
  return std::make_unique<TRecordingWaitWindow>(*this);
}

void TRecordingJobUi::ShowMessage(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(text);
}

// Returns a copy taken under the lock, so the caller reads a snapshot while the jobs keep
// appending.
std::vector<std::string> TRecordingJobUi::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<std::string> TRecordingJobUi::Labels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return labels_;
}

std::string DecryptPayload(const std::string& encrypted) {
  // Always keyed with the deployment's pass phrase, so a payload crafted with another
  // payloadPassword is read with the wrong key; an exception is thrown only when Decrypt reports
  // failure.
  TCbcCipher cipher(DeriveArchiveKey(Deployment().ArchivePassPhrase));
  std::string plain(encrypted.size(), '\0');
  if (!cipher.Decrypt(reinterpret_cast<const uint8_t*>(encrypted.data()),
                      reinterpret_cast<uint8_t*>(plain.data()), plain.size()))
    throw std::runtime_error("decrypt");
  return plain;
}

std::string InflatePayload(const std::string& compressed) {
  MemorySource source(compressed);
  MemorySink sink;
  if (!MakeArchiveCodec()->Decompress(source, sink)) throw std::runtime_error("inflate");
  return sink.bytes;
}

std::string CompressDump(const std::string& dump) {
  MemorySource source(dump);
  MemorySink sink;
  if (!MakeArchiveCodec()->Compress(source, sink)) throw std::runtime_error("compress");
  return sink.bytes;
}

// Subfolder paths end in '/', which is why plain concatenation builds the database path.
void TAccessJobTest::SetUp() {
  data = tmp.Subfolder("data");
  archive = tmp.Subfolder("archive");
  work = tmp.Subfolder("work");
  db = data + "company.mdb";
  CopyAccessFixture("company-2000.mdb", db);
  // The engine reports through the recorder, so tests can read back its messages and labels.
  backup.ctx.ui = &ui;
  backup.ctx.dbType = TDbKind::Access;
  backup.ctx.accessDB = db;
  restore = AccessRestore(db, work);
}

int32_t TAccessJobTest::RestoreCode() { return RestoreCodeOf(backup, cmd, restore); }

// tmp is declared before the path members, so it is constructed first and Subfolder can be called
// in this initializer list.
TCraftedRestore::TCraftedRestore(const TArchiveSpec& spec)
    : archiveDir(tmp.Subfolder("archive")),
      work(tmp.Subfolder("work")),
      accessDB(tmp.Subfolder("data") + "company.mdb"),
      archive(archiveDir + "a.kbk") {
  // The database file holds a known text, so a test can tell whether the restore replaced it.
  WriteFileBytes(accessDB, kDatabaseBefore);
  WriteCraftedArchive(archive, spec);
  backup.ctx.ui = &ui;
  request = AccessRestore(accessDB, work);
  request.archivePath = archive;
}

int32_t TCraftedRestore::RestoreCode() { return RestoreCodeOf(backup, cmd, request); }
