// The Access restore replaces the database file as the file it was: same permission bits,
// owner and group, through symbolic links, and also in a folder that takes no new file.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "archive/database_file.h"
#include "job_test_support.h"
#include "jobs/backup.h"

namespace {

// The ID that files are handed to when running as root, and the user and group the locked-folder
// child switches to.
constexpr uid_t kNobody = 65534;
// The explicit length of 28 keeps the leading zero bytes; a plain literal would stop at the first
// \x00.
const std::string kNewDatabase = std::string("\x00\x01\x00\x00Standard Jet DB restored", 28);

// A failed stat is reported without stopping the test and yields a zeroed struct.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// SetUp writes an archive of kind 'A' whose dump is kNewDatabase, so a good restore leaves exactly
// those bytes. RestoreInto changes only the target path and returns the numeric code.
class AccessReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    work = tmp.Subfolder("work");
    archive = tmp.Subfolder("archive") + "a.kbk";
    TArchiveSpec spec;
    spec.kind = 'A';
    spec.dump = kNewDatabase;
    WriteCraftedArchive(archive, spec);
    request.archivePath = archive;
    request.dbType = TDbKind::Access;
    request.workingFolder = work;
  }
  int32_t RestoreInto(const std::string& accessDB) {
    request.accessDB = accessDB;
    return backup.RestoreBackup(cmd, ds, request).code;
  }

  TTempDir tmp;
  std::string work, archive;
  TBackupEngine backup;
  TRestoreRequest request;
  TDbCommand cmd;
  TDbDataSet ds;
};

}  // namespace

TEST_F(AccessReplace, KeepsPermissionBitsOwnerAndGroup) {
  const std::string db = tmp.Subfolder("data") + "company.mdb";
  WriteFileBytes(db, "old");
  ASSERT_EQ(::chmod(db.c_str(), 0640), 0);
  // Only root can give the file to someone else; others keep their own.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(db.c_str(), kNobody, kNobody), 0);
  }
  const struct stat before = StatOf(db);

  // The file must hold the new bytes yet keep mode 0640, its owner and its group, and no dump may
  // be left in the working folder.
  ASSERT_EQ(RestoreInto(db), Code(TRestoreResult::Ok));
  EXPECT_EQ(ReadFileBytes(db), kNewDatabase);
  const struct stat after = StatOf(db);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_TRUE(FolderNames(work).empty());
}

// A dump that goes away may become the database file itself; a kept dump must stay a file of
// its own, or changes to the database would show in it.
TEST_F(AccessReplace, DatabaseSharesNoFileWithAKeptDump) {
  // A link count of 1 on the database shows it is no hard link to the kept dump. Rewriting the
  // database afterwards must leave the dump's bytes unchanged.
  for (const bool bakSave : {false, true}) {
    SCOPED_TRACE(bakSave ? "dump kept" : "dump deleted");
    const std::string db = tmp.Subfolder(bakSave ? "kept" : "deleted") + "company.mdb";
    WriteFileBytes(db, "old");
    request.keepDump = bakSave;
    ASSERT_EQ(RestoreInto(db), Code(TRestoreResult::Ok));
    EXPECT_EQ(ReadFileBytes(db), kNewDatabase);
    EXPECT_EQ(StatOf(db).st_nlink, 1u);
    const auto left = FolderNames(work);
    ASSERT_EQ(left.size(), bakSave ? 1u : 0u);
    for (const auto& dump : left) {
      EXPECT_EQ(StatOf(work + dump).st_nlink, 1u);
      WriteFileBytes(db, "changed after the restore");
      EXPECT_EQ(ReadFileBytes(work + dump), kNewDatabase);
      std::filesystem::remove(work + dump);
    }
  }
}

// The restore follows a chain of two links to the real file and writes there, keeping its 0600.
// Both links stay links, and no file appears beside them.
TEST_F(AccessReplace, ASymbolicLinkReplacesTheFileItPointsTo) {
  const std::string real = tmp.Subfolder("real") + "company.mdb";
  WriteFileBytes(real, "old");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  const std::string link = tmp.Subfolder("links") + "company.mdb";
  const std::string linkToLink = tmp / "via.mdb";
  std::filesystem::create_symlink(real, link);
  std::filesystem::create_symlink(link, linkToLink);

  ASSERT_EQ(RestoreInto(linkToLink), Code(TRestoreResult::Ok));
  EXPECT_EQ(ReadFileBytes(real), kNewDatabase);
  EXPECT_EQ(StatOf(real).st_mode & 07777, 0600u);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(linkToLink));
  EXPECT_EQ(std::filesystem::read_symlink(link), real);
  EXPECT_EQ(FolderNames(tmp / "links"), std::vector<std::string>{"company.mdb"});
}

TEST_F(AccessReplace, DanglingLinkIs52AndStaysALink) {
  const std::string link = tmp.Subfolder("links") + "company.mdb";
  std::filesystem::create_symlink(tmp / "gone.mdb", link);
  // A link to a missing file is refused, and the restore must not create the target through it.
  EXPECT_EQ(RestoreInto(link), Code(TRestoreResult::AccessFileNotReplaced));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_FALSE(std::filesystem::exists(tmp / "gone.mdb"));
}

// The replacement runs as a user the folder refuses: nobody, when the tests run as root (who
// passes every permission check), otherwise the user running them.
TEST(AccessReplaceInLockedFolder, WritableFileIsOverwrittenInPlaceOtherwiseLeftAlone) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    mode_t fileMode;
    rlim_t sizeLimit;  // the largest file the user may write; 0: no limit
    TReplaceOutcome expected;
  };
  // A writable file is overwritten in place and a read-only one is left alone. With a 10-byte size
  // limit only the first 10 bytes are rewritten, and the rest of the longer old content stays.
  const Case cases[] = {
      {"writable file", 0640, 0, TReplaceOutcome::Replaced},
      {"read-only file", 0440, 0, TReplaceOutcome::Unchanged},
      {"writable file, no room", 0640, 10, TReplaceOutcome::PartlyWritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir tmp;
    const std::string folder = tmp.Subfolder("locked");
    const std::string db = folder + "company.mdb";
    const std::string dump = tmp / "Rbck.bak";
    WriteFileBytes(db, "the database before the restore, longer than the new one");
    WriteFileBytes(dump, kNewDatabase);
    // The parent folder and the dump stay readable so the unprivileged child can reach the dump.
    // The locked folder gets 0555, so no new file can be made in it.
    ASSERT_EQ(::chmod(tmp.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dump.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(db.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    if (root) {
      ASSERT_EQ(::chown(db.c_str(), kNobody, kNobody), 0);
    }
    const ino_t inode = StatOf(db).st_ino;

    int status = 0;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // In the child, root drops its supplementary groups, then its group, then its user, since
    // after setuid the group could no longer be changed. Exit codes 100 to 102 mark a setup
    // failure; any other status is the ReplaceDatabaseFile outcome.
    if (pid == 0) {
      if (root &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        ::_exit(100);
      if (c.sizeLimit != 0) {
        const struct rlimit limit { c.sizeLimit, c.sizeLimit };
        // With SIGXFSZ ignored, a write past the limit fails with an error rather than killing the
        // child.
        if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
          ::_exit(102);
      }
      // The folder must refuse this user, or the case shows nothing.
      if (::access(folder.c_str(), W_OK) == 0 || ::access(dump.c_str(), R_OK) != 0) ::_exit(101);
      ::_exit(static_cast<int>(ReplaceDatabaseFile(dump, db)));
    }
    // The folder is made writable again before any ASSERT can return, so the temporary folder can
    // still be removed.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "cannot become the unprivileged user";
    ASSERT_NE(WEXITSTATUS(status), 101) << "the folder is not locked for the user";
    ASSERT_NE(WEXITSTATUS(status), 102) << "cannot limit the file size";
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(c.expected));
    const std::string old = "the database before the restore, longer than the new one";
    // For a partial write with a limit of 10, the file holds the first 10 bytes of the new
    // database followed by the old text from byte 10 on.
    if (c.expected == TReplaceOutcome::Replaced)
      EXPECT_EQ(ReadFileBytes(db), kNewDatabase);
    else if (c.expected == TReplaceOutcome::Unchanged)
      EXPECT_EQ(ReadFileBytes(db), old);
    else
      EXPECT_EQ(ReadFileBytes(db), kNewDatabase.substr(0, c.sizeLimit) + old.substr(c.sizeLimit));
    // The same inode shows the file was written in place rather than replaced by a new file.
    EXPECT_EQ(StatOf(db).st_ino, inode);
    EXPECT_EQ(StatOf(db).st_mode & 07777, c.fileMode);
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"company.mdb"});
  }
}
