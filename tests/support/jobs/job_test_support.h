#pragma once
// What the job tests share: hand-made archives, a recording UI, payloads taken apart, and the
// set-ups of an Access backup and of a restore of a crafted archive.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "access_fixtures.h"
#include "archive/job_progress.h"
#include "archive_test_support.h"
#include "jobs/backup.h"
#include "jobs/job_ui.h"
#include "temp_folder.h"
#include "test_files.h"

// A file of tests/fixtures/access copied to dst, writable by its owner.
void CopyAccessFixture(const std::string& name, const std::string& dst);

// An archive laid out by hand, so that tests can make every kind of wrong one.
struct TArchiveSpec {
  std::string magic = "KVB";
  char kind = 'F';
  uint8_t version = 3;
  std::string dbName = "vindle";  // bytes as stored
  std::string company = "-";
  std::string blockPassword;    // empty: the deployment's pass phrase
  std::string payloadPassword;  // empty: the deployment's pass phrase
  std::string dump = "TAPE a database image";
  // Flip one byte of the encrypted payload at this offset.
  std::optional<size_t> corruptAt;
  // Cut the whole file to this length.
  std::optional<size_t> truncateTo;
};
void WriteCraftedArchive(const std::string& path, const TArchiveSpec& spec);

// Records what the jobs show; wait windows block on a condition like the console one.
class TRecordingJobUi : public IJobUi {
 public:
  std::unique_ptr<IWaitWindow> CreateWaitWindow() override;
  void ShowMessage(const std::string& text) override;
  std::vector<std::string> Messages() const;
  std::vector<std::string> Labels() const;

 private:
  friend class TRecordingWaitWindow;
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::vector<std::string> labels_;
};

// The compressed dump a payload holds: decrypted with the deployment's pass phrase (Decrypt),
// inflated (Inflate). Throw when the data does not read back.
std::string DecryptPayload(const std::string& encrypted);
std::string InflatePayload(const std::string& compressed);
// The dump compressed as the jobs compress it.
std::string CompressDump(const std::string& dump);

// Asks the job to stop once it has reported its first bytes: the next read fails, as a failing
// disk's would, part-way through the job's pass over its files.
class TStopAfterFirstBytes : public IJobProgress {
 public:
  void StageStarted(TJobStage, uint64_t) override {}
  void BytesDone(uint64_t) override { stop_ = true; }
  void FilesNamed(const std::vector<std::string>&) override {}
  bool StopRequested() const override { return stop_; }

 private:
  std::atomic<bool> stop_{false};
};

// An Access database (a copy of a fixture) in its own data folder, an archive and a working
// folder, and the engine that backs it up and restores it, recording what it shows.
class TAccessJobTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Runs the restore request (Access, over db, through work) and gives its code.
  int32_t RestoreCode();

  TTempDir tmp;
  std::string data, archive, work, db;  // folders end in '/'
  TRecordingJobUi ui;
  TBackupEngine backup;
  TRestoreRequest restore;
  TDbCommand cmd;
};

// A crafted archive alone in its folder, and an Access database that holds kDatabaseBefore to
// restore it over, through an empty working folder.
struct TCraftedRestore {
  static inline const std::string kDatabaseBefore = "the database before the restore";
  explicit TCraftedRestore(const TArchiveSpec& spec);
  // Runs the request and gives its code.
  int32_t RestoreCode();

  TTempDir tmp;
  std::string archiveDir, work, accessDB, archive;
  TRecordingJobUi ui;
  TBackupEngine backup;
  TRestoreRequest request;  // no connection: a restore that reached a server would fail
  TDbCommand cmd;
};
