// New content put in a file's place: what stands at the name decides what is replaced, nothing
// is ever written through a link that was not asked for, and no temporary stays behind.
#include "common/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "temp_folder.h"
#include "test_files.h"

namespace fs = std::filesystem;
using file_system::TNewFileAccess;

namespace {

constexpr uid_t kNobody = 65534;

class ReplacingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "elsewhere");
    previousMask_ = ::umask(022);
  }
  void TearDown() override { ::umask(previousMask_); }

  std::string At(const std::string& name) const { return tmp_ / name; }
  static void Put(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
  }
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
  }
  std::vector<std::string> Names() const { return FolderNames(tmp_.Path()); }
  static bool Replace(const std::string& target, const TReplacingFile::TOptions& options,
                      const std::string& text) {
    TReplacingFile file(target, options);
    return file.Write(text.data(), text.size()) && file.Commit();
  }

  TTempDir tmp_{"krt-replace"};
  const fs::path dir_{tmp_.Path()};
  mode_t previousMask_ = 022;
};

// Each kind of entry at the name, with and without following links: where the new content
// lands, and that what a link names is only written when links are followed.
TEST_F(ReplacingFileTest, ReplacesWhatStandsAtTheNameAndNothingElse) {
  struct Case {
    const char* what;
    bool throughLinks;
    const char* linkTo;  // the target is a link to this, under "elsewhere"; none when null
    bool linkEndExists;  // what the link names is a file
    bool newContentAtLinkEnd;
  };
  const std::vector<Case> cases = {
      {"missing", false, nullptr, false, false},
      {"regular file", false, nullptr, true, false},
      {"link to a file, replaced itself", false, "victim", true, false},
      {"link to nothing, replaced itself", false, "nothing", false, false},
      {"link to a file, followed", true, "real", true, true},
      {"link to nothing, followed", true, "fresh", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "elsewhere");
    const std::string target = At("settings");
    const std::string end = c.linkTo ? At(std::string("elsewhere/") + c.linkTo) : target;
    if (c.linkTo) fs::create_symlink(end, target);
    if (c.linkEndExists) Put(end, "old", 0640);

    TReplacingFile::TOptions options;
    options.throughLinks = c.throughLinks;
    ASSERT_TRUE(Replace(target, options, "new"));

    if (c.newContentAtLinkEnd) {
      EXPECT_TRUE(fs::is_symlink(target));
      EXPECT_EQ(ReadFileBytes(end), "new");
    } else {
      EXPECT_FALSE(fs::is_symlink(target));
      EXPECT_EQ(ReadFileBytes(target), "new");
      if (c.linkTo) {
        EXPECT_EQ(c.linkEndExists ? ReadFileBytes(end) : "", c.linkEndExists ? "old" : "");
        EXPECT_EQ(fs::exists(end), c.linkEndExists) << "nothing made at the end of the link";
      }
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "settings"})) << "no temporary left";
  }
}

// A replaced file stays that file for whoever uses it: its mode and owner. A private file is
// the owner's only whatever it replaces, and a link replaced by a file passes nothing on.
TEST_F(ReplacingFileTest, ModeAndOwnerOfTheReplacedFileAreKept) {
  const bool root = ::geteuid() == 0;
  Put(At("kept"), "old", 0640);
  if (root) {
    ASSERT_EQ(::chown(At("kept").c_str(), kNobody, kNobody), 0);
  }
  ASSERT_TRUE(Replace(At("kept"), {}, "new"));
  EXPECT_EQ(Stat(At("kept")).st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(Stat(At("kept")).st_uid, kNobody);
  }

  Put(At("private"), "old", 0644);
  TReplacingFile::TOptions privateOptions;
  privateOptions.access = TNewFileAccess::OwnerOnly;
  ASSERT_TRUE(Replace(At("private"), privateOptions, "plaintext"));
  EXPECT_EQ(Stat(At("private")).st_mode & 07777, 0600u);
  EXPECT_EQ(Stat(At("private")).st_uid, ::geteuid());

  Put(At("elsewhere/wide"), "old", 0666);
  fs::create_symlink(At("elsewhere/wide"), At("was-link"));
  ASSERT_TRUE(Replace(At("was-link"), {}, "new"));
  EXPECT_EQ(Stat(At("was-link")).st_mode & 07777, 0644u) << "the umask's mode, not the link's";

  ASSERT_TRUE(Replace(At("fresh"), {}, "new"));
  EXPECT_EQ(Stat(At("fresh")).st_mode & 07777, 0644u);
}

TEST_F(ReplacingFileTest, WhatIsNoRegularFileIsRefusedBeforeAnythingIsWritten) {
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
  fs::create_directory(At("folder"));
  fs::create_symlink(At("folder"), At("to-folder"));
  const auto before = Names();
  for (const char* name : {"fifo", "folder", "to-folder"}) {
    SCOPED_TRACE(name);
    TReplacingFile file(At(name), {});
    EXPECT_FALSE(file.Ok());
    EXPECT_EQ(file.Error(), kTargetInTheWay);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(Names(), before);
  }
  EXPECT_TRUE(fs::is_fifo(At("fifo")));
  EXPECT_TRUE(fs::is_empty(At("folder")));
}

// Nothing written and no commit: the temporary goes, the file stays as it was.
TEST_F(ReplacingFileTest, AbandonedReplacementLeavesTheFileAsItWas) {
  Put(At("kept"), "old");
  {
    TReplacingFile file(At("kept"), {});
    ASSERT_TRUE(file.Ok());
    EXPECT_NE(file.WritePath(), At("kept"));
    EXPECT_EQ(fs::path(file.WritePath()).parent_path(), dir_) << "beside the file";
    ASSERT_TRUE(file.Write("half", 4));
  }
  EXPECT_EQ(ReadFileBytes(At("kept")), "old");
  EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "kept"}));
}

// Publishing under a name nobody has: a name taken before, or while the file is written (a
// link planted at the next archive's name), is left alone and the new file is dropped.
TEST_F(ReplacingFileTest, KeepExistingNeverReplacesANameThatIsTaken) {
  TReplacingFile::TOptions keep;
  keep.keepExisting = true;
  Put(At("taken"), "someone's");
  TReplacingFile refused(At("taken"), keep);
  EXPECT_FALSE(refused.Ok());
  EXPECT_EQ(ReadFileBytes(At("taken")), "someone's");

  Put(At("elsewhere/victim"), "untouched");
  {
    TReplacingFile file(At("next"), keep);
    ASSERT_TRUE(file.Ok());
    ASSERT_TRUE(file.Write("archive", 7));
    fs::create_symlink(At("elsewhere/victim"), At("next"));
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_TRUE(fs::is_symlink(At("next")));
  EXPECT_EQ(ReadFileBytes(At("elsewhere/victim")), "untouched");
  EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "next", "taken"}));

  ASSERT_TRUE(Replace(At("free"), keep, "new"));
  EXPECT_EQ(ReadFileBytes(At("free")), "new");
}

// The new content may be a file of its own given the target's name: nothing is copied, and it
// takes over the replaced file's mode.
TEST_F(ReplacingFileTest, LinkedContentTakesTheNameAndTheIdentity) {
  Put(At("kept"), "old", 0640);
  Put(At("restored"), "restored content", 0600);
  TReplacingFile::TOptions options;
  options.linkFrom = At("restored");
  TReplacingFile file(At("kept"), options);
  ASSERT_TRUE(file.Ok()) << file.Error();
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadFileBytes(At("kept")), "restored content");
  EXPECT_EQ(Stat(At("kept")).st_ino, Stat(At("restored")).st_ino);
  EXPECT_EQ(Stat(At("kept")).st_mode & 07777, 0640u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"elsewhere", "kept", "restored"}));
}

}  // namespace
