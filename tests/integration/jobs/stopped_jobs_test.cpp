// Jobs stopped by whoever shows their progress (the wait window's Stop, a signal on the command
// line), through the real driver against a slowed stand-in: the server's percent reaches the
// progress while its statement runs; a stopped backup names every file it left, for its runner
// to remove, and leaves the database as it was, whatever step it was in; a restore's RESTORE is
// never cut short.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "jobs/leftover_files.h"
#include "server_fixture.h"

namespace {

// A progress that asks to stop once a condition on what it was told holds, and keeps what it
// was told.
class TStoppingProgress : public IJobProgress {
 public:
  enum class TWhen { ServerReportsAPercent, StageCompress };
  explicit TStoppingProgress(TWhen when) : when_(when) {}
  void StageStarted(TJobStage stage, uint64_t) override {
    std::lock_guard lock(mutex_);
    stages_.push_back(stage);
    if (when_ == TWhen::StageCompress && stage == TJobStage::Compress) stop_ = true;
  }
  void BytesDone(uint64_t) override {}
  void FilesNamed(const std::vector<std::string>& paths) override {
    std::lock_guard lock(mutex_);
    files_.insert(files_.end(), paths.begin(), paths.end());
  }
  bool StopRequested() const override { return stop_; }
  void ServerPercent(int percent) override {
    std::lock_guard lock(mutex_);
    percents_.push_back(percent);
    if (when_ == TWhen::ServerReportsAPercent) stop_ = true;
  }
  void StopAllowed(bool allowed) override {
    std::lock_guard lock(mutex_);
    allowed_.push_back(allowed);
  }
  std::vector<int> Percents() const {
    std::lock_guard lock(mutex_);
    return percents_;
  }
  std::vector<bool> Allowed() const {
    std::lock_guard lock(mutex_);
    return allowed_;
  }
  // Removes the files the job named, as the window and krt-archive do after a stop.
  void RemoveFiles() {
    std::lock_guard lock(mutex_);
    RemoveJobFiles(files_);
  }

 private:
  const TWhen when_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<TJobStage> stages_;
  std::vector<int> percents_;
  std::vector<bool> allowed_;
  std::vector<std::string> files_;
};

const char* kVehicles = "SELECT count(*) FROM [vindle].[dbo].[Pojazdy]";

TEST_F(ServerJobs, StoppedBackupLeavesNoFileInAnyStep) {
  struct Case {
    const char* name;
    TStoppingProgress::TWhen when;
    const char* faults;  // the server's backup slowed far beyond the test's time: only a cancel
                         // ends it
  };
  const std::vector<Case> cases = {
      {"in the server's step", TStoppingProgress::TWhen::ServerReportsAPercent,
       R"({"backup": {"mode": "slow", "seconds": 3600}})"},
      {"in the pass over the dump", TStoppingProgress::TWhen::StageCompress, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fault(c.faults);
    TStoppingProgress progress(c.when);
    backup.ctx.progress = &progress;
    const TBackupOutcome outcome = backup.MakeBackup(cmd, archive, work, false, "vindle");
    backup.ctx.progress = nullptr;
    Fault("{}");
    EXPECT_NE(outcome.code, Code(TBackupResult::Ok));
    EXPECT_TRUE(outcome.stopped);
    progress.RemoveFiles();
    EXPECT_EQ(FolderNames(work), std::vector<std::string>{});
    EXPECT_EQ(FolderNames(archive), std::vector<std::string>{});
    EXPECT_EQ(Column(kVehicles), std::vector<std::string>{"4"});
    EXPECT_EQ(Column("SELECT state_desc FROM sys.databases WHERE name = 'vindle'"),
              std::vector<std::string>{"ONLINE"});
    // A backup can always be stopped.
    EXPECT_EQ(progress.Allowed(), std::vector<bool>{});
  }
  EXPECT_EQ(Backup("vindle"), Code(TBackupResult::Ok));
}

TEST_F(ServerJobs, RestoreIsNotStoppedWhileTheServerReplacesTheDatabase) {
  ASSERT_EQ(Backup("vindle"), Code(TBackupResult::Ok));
  const std::string made = OnlyArchive();
  Exec(
      "INSERT INTO [vindle].dbo.Pojazdy (ID, NrRejestracyjny, Marka, Model, Przebieg) "
      "VALUES (99, 'WX 99', 'Jelcz', '422', 1)");
  Fault(R"({"restore": {"mode": "slow", "seconds": 3}})");
  TStoppingProgress progress(TStoppingProgress::TWhen::ServerReportsAPercent);
  request.progress = &progress;
  EXPECT_EQ(Restore(made), Code(TRestoreResult::Ok));
  request.progress = nullptr;
  Fault("{}");
  EXPECT_FALSE(last.stopped);
  // The stop came while the server restored: it was not allowed then, and is again after.
  EXPECT_EQ(progress.Allowed(), (std::vector<bool>{false, true}));
  const auto percents = progress.Percents();
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(Column(kVehicles), std::vector<std::string>{"4"});
  EXPECT_EQ(Column("SELECT state_desc FROM sys.databases WHERE name = 'vindle'"),
            std::vector<std::string>{"ONLINE"});
  EXPECT_EQ(UserAccess("vindle"), "MULTI_USER");
  EXPECT_EQ(FolderNames(work), std::vector<std::string>{});
}

}  // namespace
