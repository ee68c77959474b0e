// What the jobs keep beside their folders: the locks, the names of the files a run killed hard
// leaves, and the notes of databases a restore restricted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "archive/job_files.h"
#include "hang_guard.h"
#include "job_test_support.h"
#include "jobs/folder_lock.h"
#include "jobs/leftover_files.h"
#include "jobs/restricted_databases.h"

namespace {

// Only the replacing file's random tail is a shape of name no user makes; the other
// temporaries are known by the journal alone.
TEST(JobFolders, LeftoverNamesAreExactlyTheReplacingFilesTemporaries) {
  for (const std::string name :
       {"bck2026-01-31_02_30_00.kbk.part-a8Zk3Qp0", "manual.KBK.part-Z9", "x.kbk.part-0"})
    EXPECT_TRUE(IsJobLeftoverName(name)) << name;
  for (const std::string name :
       {"bck2026-01-31_02_30_00.bak", "bck2026-01-31_02_30_00.kbk.part",
        "bck2026-01-31_02_30_00.kbk.tmp", "bck2026-01-31_02_30_00.kbk.tmp.enc", "OLD.KBK.tmp",
        "bck2026-01-31_02_30_00.kbk", "manual.kbk", "bck2026-01-31_02_30_00.kbk.damaged",
        "Rbck2026-01-31_02_30_00.bak", "company.mdb.part", "dump.bak", ".krt-archive.lock",
        "company.mdb.part-a8Zk3Qp0", "x.kbk.part-", "x.kbk.part-a8/Zk", ".kbk.part-a8Zk3Qp0"})
    EXPECT_FALSE(IsJobLeftoverName(name)) << name;
}

// What a run noted before it made it, and only that, goes once the run is over: a file of the
// same name that a user made, one written after the lock was taken, and a link stay.
TEST(JobFolders, OnlyJournaledLeftoversWrittenBeforeTheLockAreRemoved) {
  TTempDir dir;
  const std::string folder = dir.Path() + "/";
  const time_t lockTaken = ::time(nullptr);
  auto plant = [&](const std::string& name, time_t written) {
    WriteFileBytes(folder + name, "x");
    const timespec times[2] = {{written, 0}, {written, 0}};
    ::utimensat(AT_FDCWD, (folder + name).c_str(), times, 0);
  };
  for (const char* name : {"bck2001-01-01_00_00_00.bak", "bck2001-01-01_00_00_00.kbk.tmp",
                           "bck2001-01-01_00_00_01.bak", "bck2001-01-01_00_00_02.kbk.tmp"})
    JournalTemporary(folder + name);
  plant("bck2001-01-01_00_00_00.bak", lockTaken - 60);
  plant("bck2001-01-01_00_00_00.kbk.tmp", lockTaken - 60);
  plant("bck2001-01-01_00_00_00.kbk.part-Zq81", lockTaken - 60);
  plant("bck2001-01-01_00_00_01.bak", lockTaken + 60);  // a run that began later
  plant("bck2001-01-01_00_00_00.kbk", lockTaken - 60);
  plant("bck2001-01-01_00_00_03.bak", lockTaken - 60);       // a user's own dump
  plant("bck2001-01-01_00_00_03.kbk.part", lockTaken - 60);  // a browser's download
  ASSERT_EQ(::symlink((dir / "bck2001-01-01_00_00_00.kbk").c_str(),
                      (dir / "bck2001-01-01_00_00_02.kbk.tmp").c_str()),
            0);
  const auto removed = RemoveJobLeftovers(folder, int64_t{lockTaken} * 1000000000).removed;
  EXPECT_EQ(removed, (std::vector<std::string>{folder + "bck2001-01-01_00_00_00.bak",
                                               folder + "bck2001-01-01_00_00_00.kbk.tmp",
                                               folder + "bck2001-01-01_00_00_00.kbk.part-Zq81"}));
  // The journal keeps the one it could not judge yet; the link is no file of a run's.
  EXPECT_EQ(
      AllFolderNames(folder),
      (std::vector<std::string>{".krt-archive.temporaries", "bck2001-01-01_00_00_00.kbk",
                                "bck2001-01-01_00_00_01.bak", "bck2001-01-01_00_00_02.kbk.tmp",
                                "bck2001-01-01_00_00_03.bak", "bck2001-01-01_00_00_03.kbk.part"}));
  EXPECT_EQ(ReadFileBytes(folder + ".krt-archive.temporaries"), "bck2001-01-01_00_00_01.bak\n");
}

// A run that ends well leaves no journal; one that could not delete a temporary leaves it named.
TEST(JobFolders, ReleasingTheLocksPrunesTheJournal) {
  TTempDir dir;
  const std::string folder = dir.Path() + "/";
  {
    TJobFolderLocks locks;
    ASSERT_EQ(locks.Acquire({{folder}}, "krt-archive", 0), TLockOutcome::Held);
    JournalTemporary(folder + "gone.kbk.tmp");
    JournalTemporary(folder + "stuck.kbk.tmp");
    WriteFileBytes(folder + "stuck.kbk.tmp", "x");
  }
  EXPECT_EQ(ReadFileBytes(folder + ".krt-archive.temporaries"), "stuck.kbk.tmp\n");
  ::unlink((folder + "stuck.kbk.tmp").c_str());
  {
    TJobFolderLocks locks;
    ASSERT_EQ(locks.Acquire({{folder}}, "krt-archive", 0), TLockOutcome::Held);
  }
  EXPECT_EQ(AllFolderNames(folder), std::vector<std::string>{".krt-archive.lock"});
}

// Two names of one folder must not lock it twice: the second lock would wait on the first.
TEST(JobFolders, LocksAreTakenOnceAFolderAndTellWhoHoldsThem) {
  TTempDir dir;
  const std::string a = dir.Subfolder("a"), b = dir.Subfolder("b");
  TJobFolderLocks first;
  ASSERT_EQ(first.Acquire({{a}, {a + "./"}, {b}}, "krt", 0), TLockOutcome::Held) << first.Error();
  EXPECT_TRUE(first.Holds(a + "./"));
  TJobFolderLocks second;
  EXPECT_EQ(second.Acquire({{b}, {dir.Subfolder("c")}}, "krt-archive", 0), TLockOutcome::Busy);
  EXPECT_EQ(second.RefusedFolder(), b);
  EXPECT_EQ(second.Holder().program, "krt");
  EXPECT_EQ(second.Holder().pid, ::getpid());
  EXPECT_FALSE(second.Holds(dir / "c/")) << "all or none";
  first.Release();
  EXPECT_EQ(second.Acquire({{b}}, "krt-archive", 0), TLockOutcome::Held);
}

// The service runs with UMask=0077; the program, as another user, must still open its lock.
TEST(JobFolders, LockFilesAreReadableByEveryUserOfTheFolder) {
  TTempDir dir;
  const std::string folder = dir.Path() + "/";
  const mode_t saved = ::umask(077);
  TJobFolderLocks locks;
  const TLockOutcome outcome = locks.Acquire({{folder}}, "krt-archive", 0);
  ::umask(saved);
  ASSERT_EQ(outcome, TLockOutcome::Held);
  struct stat st {};
  ASSERT_EQ(::stat((folder + kFolderLockName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(JobFolders, AnOptionalFolderWithoutALockFileIsLeftUnlocked) {
  TTempDir dir;
  const std::string folder = dir.Path() + "/";
  const std::string missing = dir / "missing/";
  TJobFolderLocks locks;
  EXPECT_EQ(locks.Acquire({{folder}, {missing, false}}, "krt-archive", 0), TLockOutcome::Held);
  EXPECT_FALSE(locks.Holds(missing));
  EXPECT_EQ(locks.Acquire({{folder}, {missing, true}}, "krt-archive", 0),
            TLockOutcome::Unavailable);
  EXPECT_NE(locks.Error().find(missing), std::string::npos) << locks.Error();
}

TEST(JobFolders, RestrictionNotesAreOwnerOnlyAndGoWithTheirLastEntry) {
  TTempDir dir;
  const std::string folder = dir.Path() + "/";
  const TRestrictionNote vindle{"(local)\\KERVOLUNDV", "vindle"};
  const TRestrictionNote nord{"(local)\\KERVOLUNDV", "vindle_Nord"};
  ASSERT_TRUE(NoteRestriction(folder, vindle));
  ASSERT_TRUE(NoteRestriction(folder, nord));
  ASSERT_TRUE(NoteRestriction(folder, vindle));
  EXPECT_EQ(RestrictionNotes(folder).notes, (std::vector<TRestrictionNote>{vindle, nord}));
  struct stat st {};
  ASSERT_EQ(::stat((folder + kRestrictionNotesName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(NoteRestriction(folder, {"srv", "bad\nname"}));
  ASSERT_TRUE(DropRestrictionNote(folder, vindle));
  EXPECT_EQ(RestrictionNotes(folder).notes, std::vector<TRestrictionNote>{nord});
  ASSERT_TRUE(DropRestrictionNote(folder, nord));
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{});
}

// The working folder may be writable by the server's group: a note there is trusted only when it
// is what this tool writes, and anything else is refused at once, never waited on or read whole.
TEST(JobFolders, PlantedRestrictionNotesAreRefusedWithTheirReason) {
  const THangGuard guard(60);
  TTempDir dir;
  const std::string folder = dir.Path() + "/";
  const std::string notes = folder + kRestrictionNotesName;
  const std::string line = "(local)\\KERVOLUNDV\tvindle\n";
  WriteFileBytes(dir / "real", line);
  ::chmod((dir / "real").c_str(), 0600);
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(notes.c_str(), 0600), 0); }, "not a regular file"},
      {"folder", [&] { ASSERT_EQ(::mkdir(notes.c_str(), 0700), 0); }, "not a regular file"},
      {"link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", notes.c_str()), 0); },
       "is a link"},
      {"link to a note", [&] { ASSERT_EQ(::symlink((dir / "real").c_str(), notes.c_str()), 0); },
       "is a link"},
      {"writable by the group",
       [&] {
         WriteFileBytes(notes, line);
         ::chmod(notes.c_str(), 0660);
       },
       "mode 0660"},
      {"another owner",
       [&] {
         WriteFileBytes(notes, line);
         ::chmod(notes.c_str(), 0600);
         ASSERT_EQ(::chown(notes.c_str(), 65534, 65534), 0);
       },
       "another owner"},
      {"too large",
       [&] {
         WriteFileBytes(notes, std::string(1 << 20, 'x') + "\t" + line);
         ::chmod(notes.c_str(), 0600);
       },
       "larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "another owner" && ::geteuid() != 0) continue;
    std::filesystem::remove_all(notes);
    c.plant();
    const TRestrictionNotes read = RestrictionNotes(folder);
    EXPECT_EQ(read.notes, std::vector<TRestrictionNote>{});
    EXPECT_NE(read.refusal.find(notes), std::string::npos) << read.refusal;
    EXPECT_NE(read.refusal.find(c.reason), std::string::npos) << read.refusal;
  }
  // A run that restricts a database puts its own note in place of what was planted.
  std::filesystem::remove_all(notes);
  ASSERT_EQ(::mkfifo(notes.c_str(), 0600), 0);
  const TRestrictionNote vindle{"(local)\\KERVOLUNDV", "vindle"};
  ASSERT_TRUE(NoteRestriction(folder, vindle));
  EXPECT_EQ(RestrictionNotes(folder).notes, std::vector<TRestrictionNote>{vindle});
  EXPECT_EQ(RestrictionNotes(folder).refusal, "");
}

}  // namespace
