// The operating system's file calls as the program relies on them, the same on every system:
// this file builds for Linux and for Windows (run under Wine) alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/os/file_operations.h"
#include "common/os/process.h"
#include "temp_folder.h"

namespace fsys = file_system;

namespace {

// Writes text under a new name; the handle is closed again.
void Plant(const std::string& path, const std::string& text) {
  // CreateExclusive refuses an existing name, so Plant only makes new files. A second Plant on the
  // same name fails unless something has moved the first one away. ASSERT_NE inside a void helper
  // returns from Plant only, and the calling test goes on.
  const fsys::TNativeFile file = fsys::CreateExclusive(path, fsys::TNewFileAccess::Usual);
  ASSERT_NE(file, fsys::kNoFile) << path << ": " << fsys::LastErrorText();
  EXPECT_TRUE(fsys::WriteAll(file, text.data(), text.size()));
  EXPECT_TRUE(fsys::CloseFile(file));
}

// Reads the whole file in 256-byte chunks until ReadSome returns zero or less, so a read error
// part way ends the text early. A name that cannot be opened reads as "<missing>", which keeps it
// from matching an empty file.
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

// Every round plants a fresh .tmp, so the loop checks that ReplaceFile overwrites a target that
// already exists and also uses up the source name.
TEST(FileOperations, ReplaceTakesTheNameOfAnExistingFile) {
  TTempDir tmp;
  const std::string folder = tmp.Path() + "/";
  ASSERT_FALSE(folder.empty());
  Plant(folder + "settings.ini", "old");
  // Twice: the second save replaces what the first one put there.
  for (const std::string text : {"new", "newer"}) {
    Plant(folder + "settings.ini.tmp", text);
    ASSERT_TRUE(fsys::ReplaceFile(folder + "settings.ini.tmp", folder + "settings.ini"))
        << fsys::LastErrorText();
    EXPECT_EQ(Content(folder + "settings.ini"), text);
    // The source name must be gone after the replace, or the next round's Plant would fail on
    // CreateExclusive.
    EXPECT_FALSE(fsys::LookAt(folder + "settings.ini.tmp").exists);
  }
}

TEST(FileOperations, PublishNeverReplacesAndCreateNeverOpensAnExistingName) {
  TTempDir tmp;
  const std::string folder = tmp.Path() + "/";
  Plant(folder + "bck.kbk", "someone else's archive");
  Plant(folder + "bck.kbk.part", "ours");
  // Publishing onto a taken name must fail with the name-taken error and leave both files exactly
  // as they were.
  EXPECT_FALSE(fsys::PublishWithoutReplacing(folder + "bck.kbk.part", folder + "bck.kbk"));
  EXPECT_TRUE(fsys::LastErrorIsNameTaken()) << fsys::LastErrorText();
  EXPECT_EQ(Content(folder + "bck.kbk"), "someone else's archive");
  EXPECT_EQ(Content(folder + "bck.kbk.part"), "ours");

  // Exclusive creation on a taken name gives kNoFile and the same error, and it must not truncate
  // the existing file.
  EXPECT_EQ(fsys::CreateExclusive(folder + "bck.kbk", fsys::TNewFileAccess::OwnerOnly),
            fsys::kNoFile);
  EXPECT_TRUE(fsys::LastErrorIsNameTaken()) << fsys::LastErrorText();
  EXPECT_EQ(Content(folder + "bck.kbk"), "someone else's archive");

  // Publishing onto a free name moves the file: the content shows up under the new name and the
  // old name disappears.
  ASSERT_TRUE(fsys::PublishWithoutReplacing(folder + "bck.kbk.part", folder + "new.kbk"))
      << fsys::LastErrorText();
  EXPECT_EQ(Content(folder + "new.kbk"), "ours");
  EXPECT_FALSE(fsys::LookAt(folder + "bck.kbk.part").exists);
}

// Names hold Polish letters; they reach the system and come back as the same UTF-8.
TEST(FileOperations, UnicodeNamesAreListedLookedAtAndRemoved) {
  TTempDir tmp;
  const std::string folder = tmp.Path() + "/";
  const std::string name = "\xC5\x81\xC3\xB3\x64\xC5\xBA.kbk";  // Łódź.kbk
  Plant(folder + name, "12345");
  std::string random;
  const fsys::TNativeFile other =
      fsys::CreateExclusiveRandom(folder + "part-", fsys::TNewFileAccess::OwnerOnly, random);
  ASSERT_NE(other, fsys::kNoFile) << fsys::LastErrorText();
  fsys::CloseFile(other);
  EXPECT_EQ(random.rfind(folder + "part-", 0), 0u);
  // folder.size() + 5 is the length of folder plus "part-", so this proves at least one random
  // character was added after the prefix.
  EXPECT_GT(random.size(), folder.size() + 5);

  const auto names = fsys::ListFolder(folder);
  ASSERT_TRUE(names);
  // The count of exactly two, for two files made, shows the listing leaves out the folder's own
  // entries.
  EXPECT_EQ(names->size(), 2u);
  EXPECT_NE(std::find(names->begin(), names->end(), name), names->end());

  const fsys::TPathFacts facts = fsys::LookAt(folder + name);
  EXPECT_TRUE(facts.exists && facts.regular && !facts.link && !facts.folder);
  EXPECT_EQ(facts.size, 5u);
  EXPECT_TRUE(fsys::LookThrough(folder).folder);
  // value_or(0) turns a failed FreeSpace into a failed check instead of an empty optional being
  // read.
  EXPECT_TRUE(fsys::FreeSpace(folder).value_or(0) > 0);

  EXPECT_TRUE(fsys::RemoveName(folder + name));
  EXPECT_FALSE(fsys::LookAt(folder + name).exists);
  EXPECT_TRUE(fsys::RemoveName(folder + name)) << "nothing left there is no failure";
}

// Private files and folders hold databases in the clear: their owner reads them back and removes
// them (and the folder's list does not decide who else may).
TEST(FileOperations, PrivateFilesAreTheirOwnersToReadAndRemove) {
  TTempDir tmp;
  const std::string folder = tmp.Path() + "/work";
  // MakePrivateFolder creates the work folder; each access mode is then created, read back and
  // removed by the same process.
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
  // The fallback is one element long, so a listing that fails cannot pass as an empty folder.
  EXPECT_EQ(fsys::ListFolder(folder).value_or(std::vector<std::string>{"?"}).size(), 0u);
}

// A folder lock: a second handle finds it taken until it is released, and can still read who
// holds it.
TEST(FileOperations, ALockStopsASecondHolderButNoReader) {
  TTempDir tmp;
  const std::string folder = tmp.Path() + "/";
  const std::string path = folder + ".krt-archive.lock";
  const fsys::TNativeFile first = fsys::CreateExclusive(path, fsys::TNewFileAccess::ReadableByAll);
  ASSERT_NE(first, fsys::kNoFile) << fsys::LastErrorText();
  ASSERT_EQ(fsys::TryLock(first), fsys::TLockResult::Locked) << fsys::LastErrorText();
  const std::string holder = "4242 krt\n";
  ASSERT_TRUE(fsys::WriteAllAt(first, 0, holder.data(), holder.size()));
  // value_or(99) makes a failed Position differ from the expected 0.
  EXPECT_EQ(fsys::Position(first).value_or(99), 0u) << "a write at an offset keeps the position";

  const fsys::TNativeFile second = fsys::OpenExistingForWriting(path);
  ASSERT_NE(second, fsys::kNoFile) << fsys::LastErrorText();
  // Both handles belong to the same process, yet the second one finds the lock Busy, so the lock
  // is held per handle.
  EXPECT_EQ(fsys::TryLock(second), fsys::TLockResult::Busy);
  char text[32] = {};
  // The buffer is zeroed and longer than the nine-byte holder text, so std::string(text) stops at
  // the first zero after it.
  EXPECT_EQ(fsys::ReadAt(second, 0, text, sizeof text), static_cast<int64_t>(holder.size()));
  EXPECT_EQ(std::string(text), holder);
  EXPECT_EQ(fsys::Position(second).value_or(99), 0u) << "a read at an offset keeps the position";

  fsys::Unlock(first);
  // Once the first handle unlocks, the second handle's TryLock succeeds while the first handle
  // stays open.
  EXPECT_EQ(fsys::TryLock(second), fsys::TLockResult::Locked);
  fsys::CloseFile(first);
  fsys::CloseFile(second);
}

TEST(FileOperations, TwoNamesOfOneFileShareItsKey) {
  TTempDir tmp;
  const std::string folder = tmp.Path() + "/";
  Plant(folder + "a", "x");
  // b has the same content as a, so a differing key shows that keys come from the file's identity
  // and not from its bytes.
  Plant(folder + "b", "x");
  std::string second;
  // Creates a second hard link to a under a random name that starts with "a-" and stores it in
  // second, which raises a's link count to 2.
  ASSERT_TRUE(fsys::LinkExclusiveRandom(folder + "a", folder + "a-", second))
      << fsys::LastErrorText();
  const fsys::TPathFacts a = fsys::LookAt(folder + "a");
  EXPECT_EQ(a.links, 2u);
  EXPECT_TRUE(a.key == fsys::LookAt(second).key);
  EXPECT_FALSE(a.key == fsys::LookAt(folder + "b").key);
  // TLinks::Refuse still opens the second name, because it is a hard link; LookAt on the open
  // handle gives the same key as LookAt on the path.
  const fsys::TNativeFile open = fsys::OpenForReading(second, fsys::TLinks::Refuse);
  ASSERT_NE(open, fsys::kNoFile);
  EXPECT_TRUE(fsys::LookAt(open).key == a.key);
  fsys::CloseFile(open);
}

TEST(Process, ProgramPathAndHostName) {
  const std::string program = os::ProgramPath();
  // ProgramPath is expected to name the running test binary.
  EXPECT_NE(program.find("common_tests"), std::string::npos) << program;
  EXPECT_TRUE(fsys::LookThrough(program).regular) << program;
  EXPECT_FALSE(os::HostName().empty());
}

}  // namespace
