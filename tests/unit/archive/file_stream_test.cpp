// What the engine's files open onto and replace: only regular files, and never by waiting for a
// FIFO's peer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "database_file.h"
#include "file_stream.h"
#include "hang_guard.h"
#include "job_files.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Sets the process's umask for the life of the object.
class TScopedUmask {
 public:
  explicit TScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~TScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// A folder holding one of each kind of entry a path may name.
class KindsOfEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "file", "kept");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    fs::create_symlink("/dev/null", dir_ / "device");
    fs::create_symlink(dir_ / "fifo", dir_ / "to-fifo");
    fs::create_symlink(dir_ / "folder", dir_ / "to-folder");
    fs::create_symlink(dir_ / "file", dir_ / "to-file");
    fs::create_symlink(dir_ / "nothing", dir_ / "dangling");
  }
  // The entries that are no regular file, and are not to be opened or replaced.
  static constexpr const char* kRefused[] = {"fifo", "folder", "device", "to-fifo", "to-folder"};

  // The refused entries are still what they were.
  void ExpectRefusedUntouched() {
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "fifo")));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir_ / "folder")));
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    EXPECT_EQ(fs::read_symlink(dir_ / "device"), "/dev/null");
    EXPECT_EQ(fs::read_symlink(dir_ / "to-fifo"), dir_ / "fifo");
    EXPECT_EQ(fs::read_symlink(dir_ / "to-folder"), dir_ / "folder");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }

  TempDir dir_;
};

TEST_F(KindsOfEntry, OnlyRegularFilesOpenAndNothingWaits) {
  THangGuard guard(60);
  using Mode = TFileStream::Mode;
  for (const Mode mode : {Mode::Read, Mode::Create, Mode::CreatePrivate}) {
    SCOPED_TRACE(static_cast<int>(mode));
    for (const char* name : kRefused) {
      TFileStream f;
      EXPECT_FALSE(f.Open(dir_ / name, mode)) << name;
      EXPECT_FALSE(f.IsOpen()) << name;
      EXPECT_FALSE(f.LastError().empty()) << name;
    }
    TFileStream viaLink;
    EXPECT_TRUE(viaLink.Open(dir_ / "to-file", mode)) << viaLink.LastError();
  }
  ExpectRefusedUntouched();
}

TEST_F(KindsOfEntry, FifoWithAWriterIsRefusedToo) {
  THangGuard guard(60);
  // O_RDWR never waits on Linux, and counts as the writer.
  const int writer = ::open((dir_ / "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "data", 4), 4);
  TFileStream f;
  EXPECT_FALSE(f.Open(dir_ / "fifo", TFileStream::Mode::Read));
  EXPECT_EQ(f.LastError(), kNotRegularFileError);
  ::close(writer);
}

TEST_F(KindsOfEntry, ReplacingRefusesWhatIsNoRegularFile) {
  THangGuard guard(60);
  for (const char* name : kRefused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsReplaceableTarget(dir_ / name));
    WriteFile(dir_ / "new", "replacement");
    const bool renamed = RenameReplacing(dir_ / "new", dir_ / name);
    const int error = errno;
    EXPECT_FALSE(renamed);
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(ReplaceDatabaseFile(dir_ / "new", dir_ / name), TReplaceOutcome::Unchanged);
    EXPECT_FALSE(fs::exists(ReplacementTempName(dir_ / name)));
  }
  ExpectRefusedUntouched();

  // A missing target, a file and a link whose target is gone or a file are replaced.
  for (const char* name : {"missing", "file", "dangling", "to-file"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsReplaceableTarget(dir_ / name));
    WriteFile(dir_ / "new", name);
    EXPECT_TRUE(RenameReplacing(dir_ / "new", dir_ / name));
    EXPECT_EQ(ReadFile(dir_ / name), name);
  }
}

TEST(FileStreamAccess, PrivateFilesAreTheOwnersOnly) {
  TempDir dir;
  const TScopedUmask mask(022);
  {
    TFileStream usual(dir / "usual", TFileStream::Mode::Create);
    TFileStream fresh(dir / "private", TFileStream::Mode::CreatePrivate);
    ASSERT_TRUE(usual.IsOpen() && fresh.IsOpen());
  }
  EXPECT_EQ(ModeOf(dir / "usual"), 0644u);
  EXPECT_EQ(ModeOf(dir / "private"), 0600u);

  // A file left readable by others from an earlier run is made private before anything is
  // written to it.
  WriteFile(dir / "stale", "old contents");
  ::chmod((dir / "stale").c_str(), 0644);
  {
    TFileStream f(dir / "stale", TFileStream::Mode::CreatePrivate);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(ModeOf(dir / "stale"), 0600u);
    ASSERT_TRUE(f.Write("new", 3));
  }
  EXPECT_EQ(ReadFile(dir / "stale"), "new");
}

}  // namespace
