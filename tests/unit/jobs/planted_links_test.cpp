// Links planted at the names the jobs will use next (they are predictable: the folder, the
// archive's name and the second) are never followed: the job fails with the code of the step
// whose file it was, and the link and the file it names stay as they were.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "archive/archive_format.h"
#include "archive/datetime.h"
#include "job_test_support.h"
#include "jobs/backup.h"
#include "jobs/folder_lock.h"

namespace fs = std::filesystem;

namespace {

constexpr double kSecond = 1.0 / 86400;

class PlantedLinks : public TAccessJobTest {
 protected:
  void SetUp() override {
    TAccessJobTest::SetUp();
    victim = tmp.Subfolder("victim") + "precious";
    WriteFileBytes(victim, "precious data");
    ::chmod(victim.c_str(), 0644);
  }

  // Links to the victim at every name a job starting within the next seconds could use;
  // makeName gives the name of one moment.
  template <typename F>
  std::vector<std::string> PlantForTheNextSeconds(F makeName) {
    std::vector<std::string> planted;
    const TDateTime now = Now();
    for (int s = -1; s <= 6; ++s) {
      const std::string path = makeName(TimestampText(now + s * kSecond));
      fs::create_symlink(victim, path);
      planted.push_back(path);
    }
    return planted;
  }

  void ExpectUntouched(const std::vector<std::string>& planted) {
    for (const auto& link : planted) {
      EXPECT_TRUE(fs::is_symlink(link)) << link;
      EXPECT_EQ(fs::read_symlink(link), victim) << link;
    }
    EXPECT_EQ(ReadFileBytes(victim), "precious data");
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }

  std::string victim;
};

TEST_F(PlantedLinks, BackupFailsAtTheStepWhoseFileWasPlanted) {
  struct Case {
    const char* file;
    TBackupResult code;
  };
  const std::vector<Case> cases = {{"dump", TBackupResult::CompressedFileFailed},
                                   {"compressed dump", TBackupResult::CompressedFileFailed},
                                   {"encrypted dump", TBackupResult::EncryptedFileFailed},
                                   {"archive", TBackupResult::ArchiveFileFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (const auto& f : FolderNames(work)) fs::remove(work + f);
    for (const auto& f : FolderNames(archive)) fs::remove(archive + f);
    const std::string file = c.file;
    const auto planted = PlantForTheNextSeconds([&](const std::string& ts) {
      if (file == "dump") return work + DumpFileName(ts);
      const std::string made = archive + ArchiveFileName(ts);
      if (file == "compressed dump") return CompressedTempPath(made);
      if (file == "encrypted dump") return EncryptedTempPath(made);
      return made;
    });
    const TBackupOutcome outcome = backup.MakeBackup(cmd, archive, work, false, "company");
    EXPECT_EQ(outcome.code, Code(c.code));
    ExpectUntouched(planted);
    EXPECT_TRUE(outcome.archive.empty());
  }
}

TEST_F(PlantedLinks, RestoreFailsAtTheStepWhoseFileWasPlanted) {
  ASSERT_EQ(backup.MakeBackup(cmd, archive, work, false, "company").code, Code(TBackupResult::Ok));
  const std::string made = archive + FolderNames(archive).at(0);
  restore.archivePath = made;
  const std::string original = ReadFileBytes(db);
  WriteFileBytes(db, "changed since the backup");
  struct Case {
    std::string planted;
    TRestoreResult code;
  };
  const std::vector<Case> cases = {{EncryptedTempPath(made), TRestoreResult::ArchiveUnreadable},
                                   {CompressedTempPath(made), TRestoreResult::DecryptionFailed},
                                   {"", TRestoreResult::DecompressionFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted.empty() ? "restore dump" : c.planted);
    for (const auto& f : FolderNames(work)) fs::remove(work + f);
    std::vector<std::string> planted;
    if (c.planted.empty()) {
      planted =
          PlantForTheNextSeconds([&](const std::string& ts) { return RestoreDumpPath(work, ts); });
    } else {
      fs::create_symlink(victim, c.planted);
      planted = {c.planted};
    }
    EXPECT_EQ(RestoreCode(), Code(c.code));
    ExpectUntouched(planted);
    EXPECT_EQ(ReadFileBytes(db), "changed since the backup");
    for (const auto& p : planted) fs::remove(p);
  }
  EXPECT_EQ(RestoreCode(), Code(TRestoreResult::Ok));
  EXPECT_EQ(ReadFileBytes(db), original);
}

// A failed run leaves its temporaries; the next run of the same archive makes them anew. A file
// of another user at that name is someone else's and stays as it is.
TEST_F(PlantedLinks, OwnLeftoverIsMadeAnewAnotherUsersFileIsNot) {
  const std::string target = archive + "x.kbk";
  WriteFileBytes(EncryptedTempPath(target), "left by a failed run");
  {
    // As the programs run it: the folders' journals of temporaries go with their locks.
    TJobFolderLocks locks;
    ASSERT_EQ(locks.Acquire({{archive}, {work}}, "krt", 0), TLockOutcome::Held);
    EXPECT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code, Code(TBackupResult::Ok));
  }
  EXPECT_EQ(AllFolderNames(archive), (std::vector<std::string>{".krt-archive.lock", "x.kbk"}));

  // Only root can make a file of another user (the tests run as root in CI).
  if (::geteuid() == 0) {
    WriteFileBytes(EncryptedTempPath(target), "another user's");
    ASSERT_EQ(::chown(EncryptedTempPath(target).c_str(), 65534, 65534), 0);
    EXPECT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code,
              Code(TBackupResult::EncryptedFileFailed));
    EXPECT_EQ(ReadFileBytes(EncryptedTempPath(target)), "another user's");
  }
}

}  // namespace
