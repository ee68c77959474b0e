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

#include "archive_inspection.h"
#include "backup.h"
#include "backup_job.h"
#include "job_test_support.h"
#include "restore_messages.h"
#include "undeletable_temporary.h"

namespace {

class AccessBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    data = tmp.Sub("data");
    archive = tmp.Sub("archive");
    work = tmp.Sub("work");
    db = data + "company.mdb";
    CopyAccessFixture("company-2000.mdb", db);
    backup.ctx.ui = &ui;
    backup.ctx.dbType = TDbKind::Access;
    backup.ctx.accessDB = db;
    backup.ctx.baseVersion = "3.1.2.7";
  }

  TScratchDir tmp;
  std::string data, archive, work, db;
  TRecordingJobUi ui;
  TBackupEngine backup;
  TDbCommand cmd;
  TDbDataSet ds;
};

std::string WithoutSlash(const std::string& dir) { return dir.substr(0, dir.size() - 1); }

// A file name of 245 bytes: with ".tmp.enc" it still fits a folder entry (255 bytes), but the
// archive's temporary beside it ("<name>.part-" and a random tail) does not, so the archive
// cannot begin once everything before it went through.
std::string NameTooLongForTheArchiveTemporary() { return std::string(241, 'n') + ".kbk"; }

}  // namespace

TEST_F(AccessBackup, LeavesOnlyTheArchiveAndRestoresTheFile) {
  ASSERT_EQ(
      backup.MakeBackup(cmd, WithoutSlash(archive), WithoutSlash(work), false, "company").code, 0);

  const auto files = ListDir(archive);
  ASSERT_EQ(files.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(files[0], m, std::regex(R"(bck(\d{4}-\d\d-\d\d_\d\d_\d\d_\d\d)\.kbk)")));
  EXPECT_TRUE(ListDir(work).empty());
  EXPECT_EQ(cmd.CommandTimeout(), 600);
  ASSERT_EQ(ui.Labels().size(), 1u);
  EXPECT_EQ(ui.Labels()[0], "Operating...\r\n" + WithoutSlash(archive));

  TArchiveInfo fi;
  ASSERT_EQ(backup.ReadArchiveInfo(archive + files[0], fi), 0);
  EXPECT_EQ(fi.dbType, TDbKind::Access);
  EXPECT_EQ(fi.databaseName, "company");
  EXPECT_EQ(fi.companyName, "-");
  EXPECT_EQ(VersionToText(fi.appVersion), "255.3.0.0");
  EXPECT_EQ(VersionToText(fi.baseVersion), "3.1.2.7");
  EXPECT_EQ(TimestampText(fi.date), m[1].str());

  // The database changes; the restore brings back the file as it was.
  const std::string original = ReadFileBytes(db);
  WriteFileBytes(db, "changed since the backup");
  TRestoreRequest request;
  request.archivePath = archive + files[0];
  request.dbType = TDbKind::Access;
  request.accessDB = db;
  request.workingFolder = WithoutSlash(work);
  TDbDataSet ds;
  EXPECT_EQ(backup.RestoreBackup(cmd, ds, request).code, 0);
  EXPECT_EQ(ReadFileBytes(db), original);
  EXPECT_TRUE(ListDir(work).empty());
  EXPECT_EQ(ListDir(archive), files);
  EXPECT_TRUE(ListDir(data) == std::vector<std::string>{"company.mdb"});
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0], RestoreOutcomeText(0));
}

TEST_F(AccessBackup, KeptDumpWithBakSave) {
  ASSERT_EQ(backup.MakeBackup(cmd, archive, work, false, "company").code, 0);
  const std::string archivePath = archive + ListDir(archive).at(0);
  TRestoreRequest request;
  request.archivePath = archivePath;
  request.dbType = TDbKind::Access;
  request.accessDB = db;
  request.keepDump = true;
  request.workingFolder = work;
  TDbDataSet ds;
  ASSERT_EQ(backup.RestoreBackup(cmd, ds, request).code, 0);
  const auto left = ListDir(work);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(std::regex_match(left[0], std::regex(R"(Rbck\d{4}-\d\d-\d\d_\d\d_\d\d_\d\d\.bak)")));
  EXPECT_EQ(ReadFileBytes(work + left[0]), ReadFileBytes(db));
}

TEST_F(AccessBackup, ManualArchiveGoesToExactlyThePath) {
  const std::string target = archive + "chosen-name";
  ASSERT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code, 0);
  EXPECT_EQ(ListDir(archive), std::vector<std::string>{"chosen-name"});
  TArchiveInfo fi;
  EXPECT_EQ(backup.ReadArchiveInfo(target, fi), 0);
}

TEST_F(AccessBackup, EmptyDatabaseVersionRepeatsTheApplicationVersion) {
  backup.ctx.baseVersion.clear();
  ASSERT_EQ(backup.MakeBackup(cmd, archive, work, false, "company").code, 0);
  TArchiveInfo fi;
  ASSERT_EQ(backup.ReadArchiveInfo(archive + ListDir(archive).at(0), fi), 0);
  EXPECT_EQ(VersionToText(fi.baseVersion), "255.3.0.0");
}

TEST_F(AccessBackup, NameOfMoreThan255BytesIsRefusedWithoutAnyFile) {
  std::string name;
  for (int i = 0; i < 128; ++i) name += "\xC5\xBC";  // 256 bytes of UTF-8
  EXPECT_EQ(backup.MakeBackup(cmd, archive, work, false, name).code, 13);
  EXPECT_TRUE(ListDir(archive).empty());
  EXPECT_TRUE(ListDir(work).empty());

  name.resize(254);
  name += "a";  // 255 bytes, still whole characters
  ASSERT_EQ(backup.MakeBackup(cmd, archive, work, false, name).code, 0);
  TArchiveInfo fi;
  ASSERT_EQ(backup.ReadArchiveInfo(archive + ListDir(archive).at(0), fi), 0);
  EXPECT_EQ(fi.databaseName, name);
}

TEST_F(AccessBackup, FailuresLeaveWhatTheirStepMade) {
  struct Case {
    const char* what;
    std::string accessDB, archiveLocation, workingFolder;
    bool manual;
    int32_t code;
    std::vector<std::string> archiveLeft;  // names in the archive folder
    size_t dumpsLeft;                      // files in the working folder
  };
  const std::string missing = tmp.Path() + "no-such-folder/";
  const std::vector<Case> cases = {
      {"database file missing", data + "missing.mdb", archive, work, false, 2, {}, 0},
      {"archive folder missing", db, missing, work, false, 2, {}, 1},
      {"working folder missing", db, archive, missing, false, 2, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : ListDir(work)) std::filesystem::remove(work + f);
    for (const auto& f : ListDir(archive)) std::filesystem::remove(archive + f);
    backup.ctx.accessDB = c.accessDB;
    EXPECT_EQ(backup.MakeBackup(cmd, c.archiveLocation, c.workingFolder, c.manual, "company").code,
              c.code);
    EXPECT_EQ(ListDir(archive), c.archiveLeft);
    EXPECT_EQ(ListDir(work).size(), c.dumpsLeft);
  }
}

TEST_F(AccessBackup, FailedBackupKeepsAnEarlierArchiveOfTheSameName) {
  const std::string name = NameTooLongForTheArchiveTemporary();
  const std::string target = archive + name;
  WriteFileBytes(target, "the earlier archive");
  EXPECT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code, 7);
  EXPECT_EQ(ReadFileBytes(target), "the earlier archive");
  // Code 7 leaves the encrypted dump, as a failure before the archive always did.
  EXPECT_EQ(ListDir(archive), (std::vector<std::string>{name, name + ".tmp.enc"}));
}

// A manual archive path or an Access database path that names a device, a FIFO or a folder
// (or a link to one): the job refuses it with its step's code before making anything.
TEST_F(AccessBackup, TargetThatIsNoRegularFileIsRefused) {
  ASSERT_EQ(backup.MakeBackup(cmd, archive + "good.kbk", work, true, "company").code, 0);
  const std::string others = tmp.Sub("others");
  ASSERT_EQ(mkfifo((others + "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(others + "folder");
  std::filesystem::create_symlink("/dev/null", others + "device");
  std::filesystem::create_symlink(others + "fifo", others + "to-fifo");
  const std::vector<std::string> kinds = {"device", "fifo", "folder", "to-fifo"};
  const std::string original = ReadFileBytes(db);
  TRestoreRequest request;
  request.archivePath = archive + "good.kbk";
  request.dbType = TDbKind::Access;
  request.workingFolder = work;
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(kind);
    backup.ctx.accessDB = db;
    EXPECT_EQ(backup.MakeBackup(cmd, others + kind, work, true, "company").code, 7);
    request.accessDB = others + kind;
    TDbDataSet ds;
    EXPECT_EQ(backup.RestoreBackup(cmd, ds, request).code, 52);
    EXPECT_EQ(ListDir(others), (std::vector<std::string>{"device", "fifo", "folder", "to-fifo"}));
  }
  EXPECT_TRUE(std::filesystem::is_fifo(others + "fifo"));
  EXPECT_TRUE(std::filesystem::is_empty(others + "folder"));
  EXPECT_EQ(std::filesystem::read_symlink(others + "device"), "/dev/null");
  EXPECT_EQ(ListDir(archive), std::vector<std::string>{"good.kbk"});
  EXPECT_TRUE(ListDir(work).empty());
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
  EXPECT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code, 4);
  EXPECT_EQ(modeOf(CompressedTempPath(target)), 0600u);
  std::filesystem::remove_all(archive);
  std::filesystem::create_directories(CompressedTempPath(target));  // step 2 fails
  EXPECT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code, 2);
  ASSERT_EQ(ListDir(work).size(), 1u) << "the copy of the database file";
  EXPECT_EQ(modeOf(work + ListDir(work)[0]), 0600u);

  std::filesystem::remove_all(archive);
  std::filesystem::create_directories(archive);
  for (const auto& f : ListDir(work)) std::filesystem::remove(work + f);
  ASSERT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code, 0);
  TRestoreRequest request;
  request.archivePath = target;
  request.dbType = TDbKind::Access;
  request.accessDB = db;
  request.keepDump = true;
  request.workingFolder = work;
  TDbDataSet ds;
  ASSERT_EQ(backup.RestoreBackup(cmd, ds, request).code, 0);
  ASSERT_EQ(ListDir(work).size(), 1u) << "the kept restore dump";
  EXPECT_EQ(modeOf(work + ListDir(work)[0]), 0600u);
  umask(old);
}

// A stage whose file cannot be made ends the job with its code, once the stages before it have
// gone through whole: what they made is left as they would have left it.
TEST_F(AccessBackup, StageThatCannotBeginEndsTheJobAfterTheStagesBeforeIt) {
  struct Case {
    const char* blocked;  // made a folder beside the archive; null: the archive's name is too
                          // long for its temporary
    int32_t code;
    std::vector<std::string> archiveLeft;  // "~" stands for the archive's name
    size_t dumpsLeft;
  };
  const std::vector<Case> cases = {
      {".tmp", 2, {"~.tmp"}, 1},
      {".tmp.enc", 4, {"~.tmp", "~.tmp.enc"}, 0},
      {nullptr, 7, {"~.tmp.enc"}, 0},
  };
  WriteFileBytes(db, ReadFileBytes(db) + RandomBytes(3 << 20));  // more than one piece
  const std::string original = ReadFileBytes(db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked ? c.blocked : "archive temporary");
    const std::string name = c.blocked ? "x.kbk" : NameTooLongForTheArchiveTemporary();
    const std::string target = archive + name;
    for (const auto& f : ListDir(work)) std::filesystem::remove_all(work + f);
    for (const auto& f : ListDir(archive)) std::filesystem::remove_all(archive + f);
    if (c.blocked) std::filesystem::create_directory(target + c.blocked);
    EXPECT_EQ(backup.MakeBackup(cmd, target, work, true, "company").code, c.code);
    std::vector<std::string> expected;
    for (const std::string& left : c.archiveLeft) expected.push_back(name + left.substr(1));
    EXPECT_EQ(ListDir(archive), expected);
    const auto dumps = ListDir(work);
    ASSERT_EQ(dumps.size(), c.dumpsLeft);
    for (const auto& d : dumps) EXPECT_EQ(ReadFileBytes(work + d), original);
    if (c.code == 4) {
      EXPECT_EQ(InflatePayload(ReadFileBytes(target + ".tmp")), original);
    }
    if (c.code == 7) {
      EXPECT_EQ(InflatePayload(DecryptPayload(ReadFileBytes(target + ".tmp.enc"))), original);
    }
  }
}

// A failure's outcome names its cause: the file and the system's reason.
TEST_F(AccessBackup, FailureTellsWhichFileFailedAndWhy) {
  struct Case {
    const char* blocked;  // made a folder beside the archive; null: the archive's name is too
                          // long for its temporary
    int32_t code;
    std::string detail;
  };
  const std::string shortTarget = archive + "x.kbk";
  const std::string longTarget = archive + NameTooLongForTheArchiveTemporary();
  const std::vector<Case> cases = {
      {".tmp", 2, "creating " + shortTarget + ".tmp: File exists"},
      {".tmp.enc", 4, "creating " + shortTarget + ".tmp.enc: File exists"},
      {nullptr, 7,
       "creating the archive's temporary beside " + longTarget + ": File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked ? c.blocked : "archive temporary");
    for (const auto& f : ListDir(work)) std::filesystem::remove_all(work + f);
    for (const auto& f : ListDir(archive)) std::filesystem::remove_all(archive + f);
    const std::string target = c.blocked ? shortTarget : longTarget;
    if (c.blocked) std::filesystem::create_directory(target + c.blocked);
    const TBackupOutcome outcome = backup.MakeBackup(cmd, target, work, true, "company");
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.detail, c.detail);
  }
  backup.ctx.accessDB = data + "missing.mdb";
  const TBackupOutcome missing = backup.MakeBackup(cmd, archive, work, false, "company");
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.detail.find("No such file or directory"), std::string::npos) << missing.detail;
}

// A read that fails while the database file is copied into the dump fails the copy: no partial
// dump is archived, and nothing of the later stages stays.
TEST_F(AccessBackup, ReadFailureDuringTheCopyLeavesNothing) {
  WriteFileBytes(db, RandomBytes(3 << 20));
  TStopAfterFirstBytes stop;
  backup.ctx.progress = &stop;
  EXPECT_EQ(backup.MakeBackup(cmd, archive, work, false, "company").code, 2);
  EXPECT_TRUE(ListDir(archive).empty());
  EXPECT_TRUE(ListDir(work).empty());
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
  EXPECT_EQ(ListDir(archive), std::vector<std::string>{"x.kbk.tmp.enc"});
  EXPECT_EQ(InflatePayload(DecryptPayload(ReadFileBytes(target + ".tmp.enc"))), data);
  EXPECT_TRUE(ListDir(work).empty());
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
    EXPECT_EQ(outcome.code, 10);
    EXPECT_EQ(outcome.detail, pinned.Path() + ": " + std::strerror(EISDIR));
    EXPECT_TRUE(PathExists(outcome.archive));
    // Archive names go by the second and are never replaced.
    std::filesystem::remove(outcome.archive);
  }
  ASSERT_EQ(backup.MakeBackup(cmd, archive, work, false, "company").code, 0);
  TRestoreRequest request;
  request.archivePath = archive + ListDir(archive).at(0);
  request.dbType = TDbKind::Access;
  request.accessDB = db;
  request.workingFolder = work;
  for (const char* suffix : {".kbk.tmp", ".kbk.tmp.enc"}) {
    SCOPED_TRACE(suffix);
    TUndeletableTemporary pinned(suffix);
    request.progress = &pinned;
    const TRestoreOutcome outcome = backup.RestoreBackup(cmd, ds, request);
    ASSERT_FALSE(pinned.Path().empty());
    EXPECT_EQ(outcome.code, 10);
    EXPECT_EQ(outcome.detail, pinned.Path() + ": " + std::strerror(EISDIR));
  }
}
