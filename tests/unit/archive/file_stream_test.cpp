// What the engine's files open onto and replace: only regular files, and never by waiting for a
// FIFO's peer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "archive/database_file.h"
#include "archive/file_stream.h"
#include "archive_test_support.h"
#include "hang_guard.h"
#include "temp_folder.h"
#include "test_files.h"

namespace fs = std::filesystem;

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
    WriteFileBytes(dir_ / "file", "kept");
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
  std::vector<std::string> Entries() const { return FolderNames(dir_.Path()); }
  void ExpectRefusedUntouched() {
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "fifo")));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir_ / "folder")));
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    EXPECT_EQ(fs::read_symlink(dir_ / "device"), "/dev/null");
    EXPECT_EQ(fs::read_symlink(dir_ / "to-fifo"), dir_ / "fifo");
    EXPECT_EQ(fs::read_symlink(dir_ / "to-folder"), dir_ / "folder");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }

  TTempDir dir_;
};

TEST_F(KindsOfEntry, OnlyRegularFilesOpenAndNothingWaits) {
  THangGuard guard(60);
  using Mode = TFileStream::Mode;
  for (const Mode mode : {Mode::Read, Mode::ReadOwnFile}) {
    SCOPED_TRACE(static_cast<int>(mode));
    for (const char* name : kRefused) {
      TFileStream f;
      EXPECT_FALSE(f.Open(dir_ / name, mode)) << name;
      EXPECT_FALSE(f.IsOpen()) << name;
      EXPECT_FALSE(f.LastError().empty()) << name;
    }
  }
  TFileStream viaLink;
  EXPECT_TRUE(viaLink.Open(dir_ / "to-file", Mode::Read)) << viaLink.LastError();
  // The job's own files and the server's dump are never read through a link planted there.
  TFileStream ownViaLink;
  EXPECT_FALSE(ownViaLink.Open(dir_ / "to-file", Mode::ReadOwnFile));
  ExpectRefusedUntouched();
}

// A file the program makes is new: whatever has the name (a file, a link to one, a link to
// nothing, anything else) is refused and left as it was, and nothing is made through a link.
TEST_F(KindsOfEntry, CreatingRefusesEveryNameThatIsTaken) {
  THangGuard guard(60);
  using Mode = TFileStream::Mode;
  for (const Mode mode : {Mode::Create, Mode::CreatePrivate, Mode::CreateForServer}) {
    SCOPED_TRACE(static_cast<int>(mode));
    for (const char* name :
         {"fifo", "folder", "device", "to-fifo", "to-folder", "file", "to-file", "dangling"}) {
      TFileStream f;
      EXPECT_FALSE(f.Open(dir_ / name, mode)) << name;
      EXPECT_FALSE(f.LastError().empty()) << name;
    }
    TFileStream fresh;
    EXPECT_TRUE(fresh.Open(dir_ / "new", mode)) << fresh.LastError();
    fresh.Close();
    fs::remove(dir_ / "new");
  }
  ExpectRefusedUntouched();
  EXPECT_EQ(ReadFileBytes(dir_ / "file"), "kept");
  EXPECT_FALSE(fs::exists(dir_ / "nothing")) << "nothing was made at the end of a dangling link";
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

TEST_F(KindsOfEntry, DatabaseFileThatIsNoRegularFileIsNotReplaced) {
  THangGuard guard(60);
  WriteFileBytes(dir_ / "new", "replacement");
  const auto before = Entries();
  for (const char* name : {"fifo", "folder", "device", "to-fifo", "to-folder", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReplaceDatabaseFile(dir_ / "new", dir_ / name), TReplaceOutcome::Unchanged);
    EXPECT_EQ(Entries(), before) << "no temporary is left beside it";
  }
  ExpectRefusedUntouched();
  EXPECT_FALSE(fs::exists(dir_ / "nothing"));
}

TEST(FileStreamAccess, PrivateFilesAreTheOwnersOnly) {
  TTempDir dir;
  const TScopedUmask mask(022);
  {
    TFileStream usual(dir / "usual", TFileStream::Mode::Create);
    TFileStream fresh(dir / "private", TFileStream::Mode::CreatePrivate);
    ASSERT_TRUE(usual.IsOpen() && fresh.IsOpen());
  }
  EXPECT_EQ(ModeOf(dir / "usual"), 0644u);
  EXPECT_EQ(ModeOf(dir / "private"), 0600u);
  // Readable by a server of another account that shares the group, never by others.
  {
    TFileStream shared(dir / "for-server", TFileStream::Mode::CreateForServer);
    ASSERT_TRUE(shared.IsOpen());
  }
  EXPECT_EQ(ModeOf(dir / "for-server"), 0640u);
}

}  // namespace
