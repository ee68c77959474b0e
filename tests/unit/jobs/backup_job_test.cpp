// The backup job in Access mode needs no server: the dump is a copy of the database file.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>

#include "archive/archive_inspection.h"
#include "archive/password_block.h"
#include "common/deployment_settings.h"
#include "job_test_support.h"
#include "jobs/backup.h"
#include "jobs/backup_job.h"
#include "jobs/restore_messages.h"
#include "undeletable_temporary.h"

namespace {

class AccessBackup : public TAccessJobTest {
 protected:
  void SetUp() override {
    TAccessJobTest::SetUp();
    backup.ctx.baseVersion = "3.1.2.7";
  }
};

std::string WithoutSlash(const std::string& dir) { return dir.substr(0, dir.size() - 1); }

// A file name of 245 bytes: with ".tmp.enc" it still fits a folder entry (255 bytes), but the
// archive's temporary beside it ("<name>.part-" and a random tail) does not, so the archive
// cannot begin once everything before it went through.
std::string NameTooLongForTheArchiveTemporary() { return std::string(241, 'n') + ".kbk"; }

}  // namespace

TEST_F(AccessBackup, LeavesOnlyTheArchiveAndRestoresTheFile) {
  ASSERT_EQ(
      backup.MakeBackup(cmd, WithoutSlash(archive), WithoutSlash(work), false, "company").code,
      Code(TBackupResult::Ok));

  const auto files = FolderNames(archive);
  ASSERT_EQ(files.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(files[0], m, std::regex(R"(bck(\d{4}-\d\d-\d\d_\d\d_\d\d_\d\d)\.kbk)")));
  EXPECT_TRUE(FolderNames(work).empty());
  EXPECT_EQ(cmd.CommandTimeout(), 600);
  ASSERT_EQ(ui.Labels().size(), 1u);
  EXPECT_EQ(ui.Labels()[0], "Operating...\r\n" + WithoutSlash(archive));

  const TArchiveInspection inspected = InspectArchive(archive + files[0]);
  ASSERT_TRUE(inspected.Accepted()) << inspected.reason;
  const TArchiveInfo& fi = inspected.info;
  EXPECT_EQ(fi.dbType, TDbKind::Access);
  EXPECT_EQ(fi.databaseName, "company");
  EXPECT_EQ(fi.companyName, "-");
  EXPECT_EQ(VersionToText(fi.appVersion), "255.3.0.0");
  EXPECT_EQ(VersionToText(fi.baseVersion), "3.1.2.7");
  EXPECT_EQ(TimestampText(fi.date), m[1].str());

  // The database changes; the restore brings back the file as it was.
  const std::string original = ReadFileBytes(db);
  WriteFileBytes(db, "changed since the backup");
  restore.archivePath = archive + files[0];
  restore.workingFolder = WithoutSlash(work);
  EXPECT_EQ(RestoreCode(), Code(TRestoreResult::Ok));
  EXPECT_EQ(ReadFileBytes(db), original);
  EXPECT_TRUE(FolderNames(work).empty());
  EXPECT_EQ(FolderNames(archive), files);
  EXPECT_TRUE(FolderNames(data) == std::vector<std::string>{"company.mdb"});
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0], RestoreOutcomeText(Code(TRestoreResult::Ok)));
}

TEST_F(AccessBackup, KeptDumpWithBakSave) {
  ASSERT_EQ(backup.MakeBackup(cmd, archive, work, false, "company").code, Code(TBackupResult::Ok));
  restore.archivePath = archive + FolderNames(archive).at(0);
  restore.keepDump = true;
  ASSERT_EQ(RestoreCode(), Code(TRestoreResult::Ok));
  const auto left = FolderNames(work);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(std::regex_match(left[0], std::regex(R"(Rbck\d{4}-\d\d-\d\d_\d\d_\d\d_\d\d\.bak)")));
  EXPECT_EQ(ReadFileBytes(work + left[0]), ReadFileBytes(db));
}

TEST_F(AccessBackup, ManualArchiveGoesToExactlyThePath) {
  const std::string target = archive + "chosen-name";
  ASSERT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code, Code(TBackupResult::Ok));
  EXPECT_EQ(FolderNames(archive), std::vector<std::string>{"chosen-name"});
  EXPECT_TRUE(InspectArchive(target).Accepted());
}

TEST_F(AccessBackup, EmptyDatabaseVersionRepeatsTheApplicationVersion) {
  backup.ctx.baseVersion.clear();
  ASSERT_EQ(backup.MakeBackup(cmd, archive, work, false, "company").code, Code(TBackupResult::Ok));
  const TArchiveInspection inspected = InspectArchive(archive + FolderNames(archive).at(0));
  ASSERT_TRUE(inspected.Accepted()) << inspected.reason;
  const TArchiveInfo& fi = inspected.info;
  EXPECT_EQ(VersionToText(fi.baseVersion), "255.3.0.0");
}

TEST_F(AccessBackup, NameOfMoreThan255BytesIsRefusedWithoutAnyFile) {
  std::string name;
  for (int i = 0; i < 128; ++i) name += "\xC5\xBC";  // 256 bytes of UTF-8
  EXPECT_EQ(backup.MakeBackup(cmd, archive, work, false, name).code,
            Code(TBackupResult::DatabaseNameTooLong));
  EXPECT_TRUE(FolderNames(archive).empty());
  EXPECT_TRUE(FolderNames(work).empty());

  name.resize(254);
  name += "a";  // 255 bytes, still whole characters
  ASSERT_EQ(backup.MakeBackup(cmd, archive, work, false, name).code, Code(TBackupResult::Ok));
  const TArchiveInspection inspected = InspectArchive(archive + FolderNames(archive).at(0));
  ASSERT_TRUE(inspected.Accepted()) << inspected.reason;
  const TArchiveInfo& fi = inspected.info;
  EXPECT_EQ(fi.databaseName, name);
}

TEST_F(AccessBackup, FailuresLeaveWhatTheirStepMade) {
  struct Case {
    const char* what;
    std::string accessDB, archiveLocation, workingFolder;
    bool manual;
    TBackupResult code;
    std::vector<std::string> archiveLeft;  // names in the archive folder
    size_t dumpsLeft;                      // files in the working folder
  };
  const std::string missing = tmp / "no-such-folder/";
  const std::vector<Case> cases = {
      {"database file missing",
       data + "missing.mdb",
       archive,
       work,
       false,
       TBackupResult::CompressedFileFailed,
       {},
       0},
      {"archive folder missing",
       db,
       missing,
       work,
       false,
       TBackupResult::CompressedFileFailed,
       {},
       1},
      {"working folder missing",
       db,
       archive,
       missing,
       false,
       TBackupResult::CompressedFileFailed,
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : FolderNames(work)) std::filesystem::remove(work + f);
    for (const auto& f : FolderNames(archive)) std::filesystem::remove(archive + f);
    backup.ctx.accessDB = c.accessDB;
    EXPECT_EQ(backup.MakeBackup(cmd, c.archiveLocation, c.workingFolder, c.manual, "company").code,
              Code(c.code));
    EXPECT_EQ(FolderNames(archive), c.archiveLeft);
    EXPECT_EQ(FolderNames(work).size(), c.dumpsLeft);
  }
}

TEST_F(AccessBackup, FailedBackupKeepsAnEarlierArchiveOfTheSameName) {
  const std::string name = NameTooLongForTheArchiveTemporary();
  const std::string target = archive + name;
  WriteFileBytes(target, "the earlier archive");
  EXPECT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code,
            Code(TBackupResult::ArchiveFileFailed));
  EXPECT_EQ(ReadFileBytes(target), "the earlier archive");
  // Code 7 leaves the encrypted dump, as a failure before the archive always did.
  EXPECT_EQ(FolderNames(archive), (std::vector<std::string>{name, name + ".tmp.enc"}));
}

// A manual archive path or an Access database path that names a device, a FIFO or a folder
// (or a link to one): the job refuses it with its step's code before making anything.
TEST_F(AccessBackup, TargetThatIsNoRegularFileIsRefused) {
  ASSERT_EQ(backup.MakeBackup(cmd, archive + "good.kbk", work, true, "company").code,
            Code(TBackupResult::Ok));
  const std::string others = tmp.Subfolder("others");
  ASSERT_EQ(mkfifo((others + "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(others + "folder");
  std::filesystem::create_symlink("/dev/null", others + "device");
  std::filesystem::create_symlink(others + "fifo", others + "to-fifo");
  const std::vector<std::string> kinds = {"device", "fifo", "folder", "to-fifo"};
  const std::string original = ReadFileBytes(db);
  restore.archivePath = archive + "good.kbk";
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(kind);
    backup.ctx.accessDB = db;
    EXPECT_EQ(backup.MakeBackup(cmd, others + kind, work, true, "company").code,
              Code(TBackupResult::ArchiveFileFailed));
    restore.accessDB = others + kind;
    EXPECT_EQ(RestoreCode(), Code(TRestoreResult::AccessFileNotReplaced));
    EXPECT_EQ(FolderNames(others),
              (std::vector<std::string>{"device", "fifo", "folder", "to-fifo"}));
  }
  EXPECT_TRUE(std::filesystem::is_fifo(others + "fifo"));
  EXPECT_TRUE(std::filesystem::is_empty(others + "folder"));
  EXPECT_EQ(std::filesystem::read_symlink(others + "device"), "/dev/null");
  EXPECT_EQ(FolderNames(archive), std::vector<std::string>{"good.kbk"});
  EXPECT_TRUE(FolderNames(work).empty());
  EXPECT_EQ(ReadFileBytes(db), original);
}

// The compressed dump, the copy of the database file and the restore's dump are the database
// in the clear: only their owner may read them, also when a failure or BakSave leaves them.
TEST_F(AccessBackup, PlaintextOnDiskIsTheOwnersOnly) {
  const mode_t old = umask(022);
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  const std::string target = archive + "nightly.kbk";
  std::filesystem::create_directories(EncryptedTempPath(target));  // step 4 fails
  EXPECT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code,
            Code(TBackupResult::EncryptedFileFailed));
  EXPECT_EQ(modeOf(CompressedTempPath(target)), 0600u);
  std::filesystem::remove_all(archive);
  std::filesystem::create_directories(CompressedTempPath(target));  // step 2 fails
  EXPECT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code,
            Code(TBackupResult::CompressedFileFailed));
  ASSERT_EQ(FolderNames(work).size(), 1u) << "the copy of the database file";
  EXPECT_EQ(modeOf(work + FolderNames(work)[0]), 0600u);

  std::filesystem::remove_all(archive);
  std::filesystem::create_directories(archive);
  for (const auto& f : FolderNames(work)) std::filesystem::remove(work + f);
  ASSERT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code, Code(TBackupResult::Ok));
  restore.archivePath = target;
  restore.keepDump = true;
  ASSERT_EQ(RestoreCode(), Code(TRestoreResult::Ok));
  ASSERT_EQ(FolderNames(work).size(), 1u) << "the kept restore dump";
  EXPECT_EQ(modeOf(work + FolderNames(work)[0]), 0600u);
  umask(old);
}

// A stage whose file cannot be made ends the job with its code, once the stages before it have
// gone through whole: what they made is left as they would have left it.
TEST_F(AccessBackup, StageThatCannotBeginEndsTheJobAfterTheStagesBeforeIt) {
  struct Case {
    const char* blocked;  // made a folder beside the archive; null: the archive's name is too
                          // long for its temporary
    TBackupResult code;
    std::vector<std::string> archiveLeft;  // "~" stands for the archive's name
    size_t dumpsLeft;
  };
  const std::vector<Case> cases = {
      {".tmp", TBackupResult::CompressedFileFailed, {"~.tmp"}, 1},
      {".tmp.enc", TBackupResult::EncryptedFileFailed, {"~.tmp", "~.tmp.enc"}, 0},
      {nullptr, TBackupResult::ArchiveFileFailed, {"~.tmp.enc"}, 0},
  };
  WriteFileBytes(db, ReadFileBytes(db) + RandomBytes(3 << 20));  // more than one piece
  const std::string original = ReadFileBytes(db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked ? c.blocked : "archive temporary");
    const std::string name = c.blocked ? "x.kbk" : NameTooLongForTheArchiveTemporary();
    const std::string target = archive + name;
    for (const auto& f : FolderNames(work)) std::filesystem::remove_all(work + f);
    for (const auto& f : FolderNames(archive)) std::filesystem::remove_all(archive + f);
    if (c.blocked) std::filesystem::create_directory(target + c.blocked);
    EXPECT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code, Code(c.code));
    std::vector<std::string> expected;
    for (const std::string& left : c.archiveLeft) expected.push_back(name + left.substr(1));
    EXPECT_EQ(FolderNames(archive), expected);
    const auto dumps = FolderNames(work);
    ASSERT_EQ(dumps.size(), c.dumpsLeft);
    for (const auto& d : dumps) EXPECT_EQ(ReadFileBytes(work + d), original);
    if (c.code == TBackupResult::EncryptedFileFailed) {
      EXPECT_EQ(InflatePayload(ReadFileBytes(target + ".tmp")), original);
    }
    if (c.code == TBackupResult::ArchiveFileFailed) {
      EXPECT_EQ(InflatePayload(DecryptPayload(ReadFileBytes(target + ".tmp.enc"))), original);
    }
  }
}

// A failure's outcome names its cause: the file and the system's reason.
TEST_F(AccessBackup, FailureTellsWhichFileFailedAndWhy) {
  struct Case {
    const char* blocked;  // made a folder beside the archive; null: the archive's name is too
                          // long for its temporary
    TBackupResult code;
    std::string detail;
  };
  const std::string shortTarget = archive + "x.kbk";
  const std::string longTarget = archive + NameTooLongForTheArchiveTemporary();
  const std::vector<Case> cases = {
      {".tmp", TBackupResult::CompressedFileFailed,
       "creating " + shortTarget + ".tmp: File exists"},
      {".tmp.enc", TBackupResult::EncryptedFileFailed,
       "creating " + shortTarget + ".tmp.enc: File exists"},
      {nullptr, TBackupResult::ArchiveFileFailed,
       "creating the archive's temporary beside " + longTarget + ": File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked ? c.blocked : "archive temporary");
    for (const auto& f : FolderNames(work)) std::filesystem::remove_all(work + f);
    for (const auto& f : FolderNames(archive)) std::filesystem::remove_all(archive + f);
    const std::string target = c.blocked ? shortTarget : longTarget;
    if (c.blocked) std::filesystem::create_directory(target + c.blocked);
    const TBackupOutcome outcome = backup.MakeBackup(cmd, target, work, true, "company");
    EXPECT_EQ(outcome.code, Code(c.code));
    EXPECT_EQ(outcome.detail, c.detail);
  }
  backup.ctx.accessDB = data + "missing.mdb";
  const TBackupOutcome missing = backup.MakeBackup(cmd, archive, work, false, "company");
  EXPECT_EQ(missing.code, Code(TBackupResult::CompressedFileFailed));
  EXPECT_NE(missing.detail.find("No such file or directory"), std::string::npos) << missing.detail;
}

// A pass phrase the password block cannot hold is named as the cause, not an empty reason.
TEST_F(AccessBackup, APassPhraseTooLongForTheBlockIsTheNamedCause) {
  const TDeploymentSettings shipped = Deployment();
  TDeploymentSettings longer = shipped;
  longer.ArchivePassPhrase = std::string(kMaxBlockPasswordLength + 1, 'x');
  SetDeployment(longer);
  const TBackupOutcome outcome = backup.MakeBackup(cmd, archive, work, false, "company");
  SetDeployment(shipped);
  EXPECT_EQ(outcome.code, Code(TBackupResult::PasswordOrDataFailed));
  EXPECT_EQ(outcome.detail,
            "writing the archive header: the archive pass phrase of the deployment settings is "
            "longer than the 127 characters its password block holds");
  EXPECT_EQ(Code(TBackupResult::Ok), backup.MakeBackup(cmd, archive, work, false, "company").code);
}

// A read that fails while the database file is copied into the dump fails the copy: no partial
// dump is archived, and nothing of the later stages stays.
TEST_F(AccessBackup, ReadFailureDuringTheCopyLeavesNothing) {
  WriteFileBytes(db, RandomBytes(3 << 20));
  TStopAfterFirstBytes stop;
  backup.ctx.progress = &stop;
  EXPECT_EQ(backup.MakeBackup(cmd, archive, work, false, "company").code,
            Code(TBackupResult::CompressedFileFailed));
  EXPECT_TRUE(FolderNames(archive).empty());
  EXPECT_TRUE(FolderNames(work).empty());
}

// An archive that cannot be written whole (here: a file size limit just below it, above the
// compressed and the encrypted dump) ends with 12 once the earlier stages went through, and
// leaves the whole encrypted dump, as the stages run one after another leave it.
TEST_F(AccessBackup, ArchiveThatCannotBeWrittenWholeIs12AndLeavesTheEncryptedDump) {
  const std::string data = RandomBytes(3 << 20);  // does not compress: dump < payload < archive
  WriteFileBytes(db, data);
  const rlim_t limit = CompressDump(data).size() + 100;
  const std::string target = archive + "x.kbk";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const struct rlimit r { limit, limit };
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(100);
    TBackupEngine child;
    child.ctx.dbType = TDbKind::Access;
    child.ctx.accessDB = db;
    TDbCommand childCmd;
    ::_exit(child.MakeBackup(childCmd, target, work, true, "company").code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 12);
  EXPECT_EQ(FolderNames(archive), std::vector<std::string>{"x.kbk.tmp.enc"});
  EXPECT_EQ(InflatePayload(DecryptPayload(ReadFileBytes(target + ".tmp.enc"))), data);
  EXPECT_TRUE(FolderNames(work).empty());
}

// A temporary the job cannot delete does not undo a backup or a restore that went through (code
// 10), and it is named with the system's reason, for the user to delete by hand.
TEST_F(AccessBackup, ATemporaryThatCannotBeDeletedIsNamed) {
  // The dump in the working folder, the compressed and the encrypted dump beside the archive.
  for (const char* suffix : {".bak", ".kbk.tmp", ".kbk.tmp.enc"}) {
    SCOPED_TRACE(suffix);
    TUndeletableTemporary pinned(suffix);
    backup.ctx.progress = &pinned;
    const TBackupOutcome outcome = backup.MakeBackup(cmd, archive, work, false, "company");
    backup.ctx.progress = nullptr;
    ASSERT_FALSE(pinned.Path().empty());
    EXPECT_EQ(outcome.code, Code(TBackupResult::TemporaryFileLeft));
    EXPECT_EQ(outcome.detail, pinned.Path() + ": " + std::strerror(EISDIR));
    EXPECT_TRUE(std::filesystem::exists(outcome.archive));
    // Archive names go by the second and are never replaced.
    std::filesystem::remove(outcome.archive);
  }
  ASSERT_EQ(backup.MakeBackup(cmd, archive, work, false, "company").code, Code(TBackupResult::Ok));
  restore.archivePath = archive + FolderNames(archive).at(0);
  for (const char* suffix : {".kbk.tmp", ".kbk.tmp.enc"}) {
    SCOPED_TRACE(suffix);
    TUndeletableTemporary pinned(suffix);
    restore.progress = &pinned;
    TDbDataSet ds;
    const TRestoreOutcome outcome = backup.RestoreBackup(cmd, ds, restore);
    ASSERT_FALSE(pinned.Path().empty());
    EXPECT_EQ(outcome.code, Code(TRestoreResult::TemporaryFileLeft));
    EXPECT_EQ(outcome.detail, pinned.Path() + ": " + std::strerror(EISDIR));
  }
}
