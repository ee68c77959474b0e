// The operating system's file calls as the program relies on them, the same on every system:
// this file builds for Linux and for Windows (run under Wine) alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "os/file_operations.h"
#include "os/process.h"

namespace fsys = file_system;

namespace {

class TScratch {
 public:
  TScratch() {
    const auto made =
        fsys::MakeTemporaryFolder((std::filesystem::temp_directory_path() / "krt-os-").string());
    if (made) path_ = *made + "/";
  }
  ~TScratch() {
    std::error_code ec;
    if (!path_.empty())
      std::filesystem::remove_all(reinterpret_cast<const char8_t*>(path_.c_str()), ec);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Writes text under a new name; the handle is closed again.
void Plant(const std::string& path, const std::string& text) {
  const fsys::TNativeFile file = fsys::CreateExclusive(path, fsys::TNewFileAccess::Usual);
  ASSERT_NE(file, fsys::kNoFile) << path << ": " << fsys::LastErrorText();
  EXPECT_TRUE(fsys::WriteAll(file, text.data(), text.size()));
  EXPECT_TRUE(fsys::CloseFile(file));
}

std::string Content(const std::string& path) {
  const fsys::TNativeFile file = fsys::OpenForReading(path, fsys::TLinks::Follow);
  if (file == fsys::kNoFile) return "<missing>";
  std::string text;
  char buffer[256];
  for (int64_t n; (n = fsys::ReadSome(file, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  fsys::CloseFile(file);
  return text;
}

TEST(FileOperations, ReplaceTakesTheNameOfAnExistingFile) {
  TScratch dir;
  ASSERT_FALSE(dir.Path().empty());
  Plant(dir.Path() + "settings.ini", "old");
  // Twice: the second save replaces what the first one put there.
  for (const std::string text : {"new", "newer"}) {
    Plant(dir.Path() + "settings.ini.tmp", text);
    ASSERT_TRUE(fsys::ReplaceFile(dir.Path() + "settings.ini.tmp", dir.Path() + "settings.ini"))
        << fsys::LastErrorText();
    EXPECT_EQ(Content(dir.Path() + "settings.ini"), text);
    EXPECT_FALSE(fsys::LookAt(dir.Path() + "settings.ini.tmp").exists);
  }
}

TEST(FileOperations, PublishNeverReplacesAndCreateNeverOpensAnExistingName) {
  TScratch dir;
  Plant(dir.Path() + "bck.kbk", "someone else's archive");
  Plant(dir.Path() + "bck.kbk.part", "ours");
  EXPECT_FALSE(fsys::PublishWithoutReplacing(dir.Path() + "bck.kbk.part", dir.Path() + "bck.kbk"));
  EXPECT_TRUE(fsys::LastErrorIsNameTaken()) << fsys::LastErrorText();
  EXPECT_EQ(Content(dir.Path() + "bck.kbk"), "someone else's archive");
  EXPECT_EQ(Content(dir.Path() + "bck.kbk.part"), "ours");

  EXPECT_EQ(fsys::CreateExclusive(dir.Path() + "bck.kbk", fsys::TNewFileAccess::OwnerOnly),
            fsys::kNoFile);
  EXPECT_TRUE(fsys::LastErrorIsNameTaken()) << fsys::LastErrorText();
  EXPECT_EQ(Content(dir.Path() + "bck.kbk"), "someone else's archive");

  ASSERT_TRUE(fsys::PublishWithoutReplacing(dir.Path() + "bck.kbk.part", dir.Path() + "new.kbk"))
      << fsys::LastErrorText();
  EXPECT_EQ(Content(dir.Path() + "new.kbk"), "ours");
  EXPECT_FALSE(fsys::LookAt(dir.Path() + "bck.kbk.part").exists);
}

// Names hold Polish letters; they reach the system and come back as the same UTF-8.
TEST(FileOperations, UnicodeNamesAreListedLookedAtAndRemoved) {
  TScratch dir;
  const std::string name = "\xC5\x81\xC3\xB3\x64\xC5\xBA.kbk";  // Łódź.kbk
  Plant(dir.Path() + name, "12345");
  std::string random;
  const fsys::TNativeFile other =
      fsys::CreateExclusiveRandom(dir.Path() + "part-", fsys::TNewFileAccess::OwnerOnly, random);
  ASSERT_NE(other, fsys::kNoFile) << fsys::LastErrorText();
  fsys::CloseFile(other);
  EXPECT_EQ(random.rfind(dir.Path() + "part-", 0), 0u);
  EXPECT_GT(random.size(), dir.Path().size() + 5);

  const auto names = fsys::ListFolder(dir.Path());
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 2u);
  EXPECT_NE(std::find(names->begin(), names->end(), name), names->end());

  const fsys::TPathFacts facts = fsys::LookAt(dir.Path() + name);
  EXPECT_TRUE(facts.exists && facts.regular && !facts.link && !facts.folder);
  EXPECT_EQ(facts.size, 5u);
  EXPECT_TRUE(fsys::LookThrough(dir.Path()).folder);
  EXPECT_TRUE(fsys::FreeSpace(dir.Path()).value_or(0) > 0);

  EXPECT_TRUE(fsys::RemoveName(dir.Path() + name));
  EXPECT_FALSE(fsys::LookAt(dir.Path() + name).exists);
  EXPECT_TRUE(fsys::RemoveName(dir.Path() + name)) << "nothing left there is no failure";
}

// Private files and folders hold databases in the clear: their owner reads them back and removes
// them (and the folder's list does not decide who else may).
TEST(FileOperations, PrivateFilesAreTheirOwnersToReadAndRemove) {
  TScratch dir;
  const std::string folder = dir.Path() + "work";
  ASSERT_TRUE(fsys::MakePrivateFolder(folder)) << fsys::LastErrorText();
  for (const auto access : {fsys::TNewFileAccess::OwnerOnly, fsys::TNewFileAccess::OwnerAndGroup}) {
    const std::string path = folder + "/dump.tmp";
    const fsys::TNativeFile file = fsys::CreateExclusive(path, access);
    ASSERT_NE(file, fsys::kNoFile) << fsys::LastErrorText();
    EXPECT_TRUE(fsys::WriteAll(file, "secret", 6));
    EXPECT_TRUE(fsys::CloseFile(file));
    EXPECT_EQ(Content(path), "secret");
    EXPECT_TRUE(fsys::RemoveName(path)) << fsys::LastErrorText();
    EXPECT_FALSE(fsys::LookAt(path).exists);
  }
  EXPECT_EQ(fsys::ListFolder(folder).value_or(std::vector<std::string>{"?"}).size(), 0u);
}

// A folder lock: a second handle finds it taken until it is released, and can still read who
// holds it.
TEST(FileOperations, ALockStopsASecondHolderButNoReader) {
  TScratch dir;
  const std::string path = dir.Path() + ".krt-archive.lock";
  const fsys::TNativeFile first = fsys::CreateExclusive(path, fsys::TNewFileAccess::ReadableByAll);
  ASSERT_NE(first, fsys::kNoFile) << fsys::LastErrorText();
  ASSERT_EQ(fsys::TryLock(first), fsys::TLockResult::Locked) << fsys::LastErrorText();
  const std::string holder = "4242 krt\n";
  ASSERT_TRUE(fsys::WriteAllAt(first, 0, holder.data(), holder.size()));
  EXPECT_EQ(fsys::Position(first).value_or(99), 0u) << "a write at an offset keeps the position";

  const fsys::TNativeFile second = fsys::OpenExistingForWriting(path);
  ASSERT_NE(second, fsys::kNoFile) << fsys::LastErrorText();
  EXPECT_EQ(fsys::TryLock(second), fsys::TLockResult::Busy);
  char text[32] = {};
  EXPECT_EQ(fsys::ReadAt(second, 0, text, sizeof text), static_cast<int64_t>(holder.size()));
  EXPECT_EQ(std::string(text), holder);
  EXPECT_EQ(fsys::Position(second).value_or(99), 0u) << "a read at an offset keeps the position";

  fsys::Unlock(first);
  EXPECT_EQ(fsys::TryLock(second), fsys::TLockResult::Locked);
  fsys::CloseFile(first);
  fsys::CloseFile(second);
}

TEST(FileOperations, TwoNamesOfOneFileShareItsKey) {
  TScratch dir;
  Plant(dir.Path() + "a", "x");
  Plant(dir.Path() + "b", "x");
  std::string second;
  ASSERT_TRUE(fsys::LinkExclusiveRandom(dir.Path() + "a", dir.Path() + "a-", second))
      << fsys::LastErrorText();
  const fsys::TPathFacts a = fsys::LookAt(dir.Path() + "a");
  EXPECT_EQ(a.links, 2u);
  EXPECT_TRUE(a.key == fsys::LookAt(second).key);
  EXPECT_FALSE(a.key == fsys::LookAt(dir.Path() + "b").key);
  const fsys::TNativeFile open = fsys::OpenForReading(second, fsys::TLinks::Refuse);
  ASSERT_NE(open, fsys::kNoFile);
  EXPECT_TRUE(fsys::LookAt(open).key == a.key);
  fsys::CloseFile(open);
}

TEST(Process, ProgramPathAndHostName) {
  const std::string program = os::ProgramPath();
  EXPECT_NE(program.find("common_tests"), std::string::npos) << program;
  EXPECT_TRUE(fsys::LookThrough(program).regular) << program;
  EXPECT_FALSE(os::HostName().empty());
}

}  // namespace
