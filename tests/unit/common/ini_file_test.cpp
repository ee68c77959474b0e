/*
 * Tests TIniFile against real files in a fresh temporary folder. The fixture writes raw bytes to
 * the settings file and reads raw bytes back, so each test can check exact line endings, byte
 * order marks and untouched lines. The tests cover case-blind section and key names, strict
 * integer parsing, quote stripping, UTF-16 files that stay UTF-16, and writes that keep every
 * other line. They also cover where a write lands when there are links, planted temporaries or a
 * folder that refuses new files.
 */
#include "common/ini_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "temp_folder.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Contents() { return ReadFileBytes(path_); }

  TTempDir tmp_{"krt-ini"};
  const fs::path dir_{tmp_.Path()};
  // tmp_ must be declared before dir_ and path_, because both are initialised from it.
  const std::string path_ = tmp_ / "kervolund.ini";
};

TEST_F(IniFileTest, NamesIgnoreCaseAndValuesStayLiteral) {
  // Names match without regard to case, the space after the value is trimmed, and the backslash in
  // the value is kept as written.
  Write("; comment\r\n[main]\r\nDATABASESERVER = (local)\\KERVOLUNDV \r\nBakSave=1\r\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Main", "DataBaseServer", "x"), "(local)\\KERVOLUNDV");
  EXPECT_EQ(ini.ReadInteger("MAIN", "bAKsAVE", 0), 1);
  EXPECT_EQ(ini.ReadString("Other", "DataBaseServer", "def"), "def");
}

TEST_F(IniFileTest, IntegersThatDoNotParseReadAsDefault) {
  // Trailing letters, an empty value and a number too large for int all give the default; a
  // leading minus or plus sign is accepted.
  Write("[Main]\nA=12x\nB=\nC=-3\nD=99999999999\nE=+4\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("Main", "A", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Main", "B", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Main", "C", 7), -3);
  EXPECT_EQ(ini.ReadInteger("Main", "D", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Main", "E", 7), 4);
  EXPECT_EQ(ini.ReadInteger("Main", "Missing", 7), 7);
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("Main", "DataBaseType", 1), 1);
  ASSERT_TRUE(ini.WriteInteger("Main", "DataBaseType", 2));
  // The first write creates the file, and the same object then reads the new value back.
  EXPECT_EQ(ini.ReadInteger("Main", "databasetype", 1), 2);
}

TEST_F(IniFileTest, WritingOneKeyKeepsEveryOtherLine) {
  Write("; keep me\r\n[Other]\r\nX=1\r\n\r\n[Main]\r\nDataBaseType=1\r\nBakSave=1\r\n");
  TIniFile ini(path_);
  ASSERT_TRUE(ini.WriteInteger("main", "databasetype", 2));
  ASSERT_TRUE(ini.WriteString("Main", "DataBaseServerAccess", "/srv/a;b.mdb"));
  ASSERT_TRUE(ini.WriteString("New", "K", "v"));
  // The changed key keeps its place, a new key goes at the end of its section, and a new section
  // comes after a blank line. The file's CRLF line endings are used for every added line.
  EXPECT_EQ(Contents(),
            "; keep me\r\n[Other]\r\nX=1\r\n\r\n[Main]\r\nDataBaseType=2\r\nBakSave=1\r\n"
            "DataBaseServerAccess=/srv/a;b.mdb\r\n\r\n[New]\r\nK=v\r\n");
}

TEST_F(IniFileTest, FailingWriteReportsFalseAndLeavesNoFile) {
  TIniFile ini((dir_ / "missing-folder" / "kervolund.ini").string());
  // The write fails when the folder is missing, and it does not create the folder.
  EXPECT_FALSE(ini.WriteInteger("Main", "DataBaseType", 2));
  EXPECT_FALSE(fs::exists(dir_ / "missing-folder"));
}

// UTF-16LE bytes of an ASCII or UTF-8 text (BMP and beyond), as a Windows editor saves them.
std::string Utf16Le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    // Writes each 16-bit unit as its low byte, then its high byte; a character outside the BMP is
    // already two units in a u16string.
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST_F(IniFileTest, Utf16FileIsReadAndWrittenBackAsUtf16) {
  // "Ścieżka" and a character outside the BMP (a surrogate pair).
  const std::u16string before =
      u"[Main]\r\nDataBaseServerAccess=C:\\\u015Acie\u017Cka\\db.mdb\r\nNote=\U0001F600\r\n";
  // The UTF-16LE byte order mark comes first, as it does in a file saved by a Windows editor.
  Write("\xFF\xFE" + Utf16Le(before));
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Main", "DataBaseServerAccess", ""),
            "C:\\\xC5\x9A"
            "cie\xC5\xBC"
            "ka\\db.mdb");
  EXPECT_EQ(ini.ReadString("Main", "Note", ""), "\xF0\x9F\x98\x80");
  ASSERT_TRUE(ini.WriteInteger("Main", "DataBaseType", 2));
  // The write keeps the byte order mark and the UTF-16 encoding and appends the new line in that
  // encoding too.
  EXPECT_EQ(Contents(), "\xFF\xFE" + Utf16Le(before + u"DataBaseType=2\r\n"));
  EXPECT_EQ(ini.ReadInteger("Main", "DataBaseType", 1), 2);
}

TEST_F(IniFileTest, MatchingQuotesAreDroppedOnRead) {
  Write(
      "[Main]\nA=\"C:\\a b\\db.mdb\"\nB='x'\nC=\"mixed'\nD=\"\nE=\"\"\nF=  \"spaced\"  \n"
      "G=\"in\"side\"\nH=\"7\"\n");
  TIniFile ini(path_);
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"A", "C:\\a b\\db.mdb"}, {"B", "x"},       {"C", "\"mixed'"}, {"D", "\""}, {"E", ""},
      {"F", "spaced"},          {"G", "in\"side"}};
  // Surrounding spaces are trimmed and then one pair of matching quotes is dropped. Mismatched
  // quotes, a lone quote and quotes inside the value are kept.
  for (const auto& c : cases) EXPECT_EQ(ini.ReadString("Main", c.key, "?"), c.value) << c.key;
  EXPECT_EQ(ini.ReadInteger("Main", "H", 0), 7);
}

TEST_F(IniFileTest, WritingThroughALinkUpdatesTheFileItPointsTo) {
  fs::create_directories(dir_ / "real");
  const fs::path target = dir_ / "real" / "settings.ini";
  std::ofstream(target, std::ios::binary) << "[Main]\r\nBakSave=1\r\n";
  fs::permissions(target, fs::perms(0640));
  fs::remove(path_);
  // The link's target is relative, so it resolves against the folder holding the link.
  fs::create_symlink("real/settings.ini", path_);

  TIniFile ini(path_);
  ASSERT_TRUE(ini.WriteInteger("Main", "DataBaseType", 2));
  EXPECT_TRUE(fs::is_symlink(path_));
  std::ifstream in(target, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "[Main]\r\nBakSave=1\r\nDataBaseType=2\r\n");
  // The file behind the link keeps its 0640 mode after the write.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
  // Nothing else left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, PlantedLinkBesideTheFileIsNotFollowed) {
  // Whoever may write to the folder cannot guess the temporary's name and redirect the write.
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "untouched";
  for (const char* suffix : {".new", ".tmp", "~", ".bak"})
    fs::create_symlink(victim, path_ + suffix);
  Write("[Main]\r\n");
  // Links sit at every suffix checked here, and the write must still reach only the real file.
  ASSERT_TRUE(TIniFile(path_).WriteInteger("Main", "DataBaseType", 2));
  EXPECT_EQ(Contents(), "[Main]\r\nDataBaseType=2\r\n");
  std::ifstream in(victim);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "untouched");
}

TEST_F(IniFileTest, WritableFileInAFolderThatRefusesNewFilesIsUpdatedInPlace) {
  Write("[Main]\r\nDataBaseType=1\r\n");
  // The writer runs as a user who may change the file but not the folder. Run as root, the
  // child becomes nobody, for whom the folder is closed; otherwise the folder is made read-only.
  const bool root = geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    // As root, the file is handed to kNobody while the folder stays root's at 0755, so the child,
    // once it is that user, can change the file but cannot create names beside it.
    ASSERT_EQ(chown(path_.c_str(), kNobody, kNobody), 0);
    fs::permissions(dir_, fs::perms(0755));
  } else {
    fs::permissions(dir_, fs::perms(0555));
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(10);
    const std::string probe = (dir_ / "probe").string();
    // If the probe can still be created, the folder was not closed and the test would prove
    // nothing, so the child exits with 11.
    if (open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600) >= 0) _exit(11);
    // Exit codes 10, 11 and 12 tell apart the user switch failing, an open folder, and the write
    // itself failing.
    _exit(TIniFile(path_).WriteInteger("Main", "DataBaseType", 2) ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Restores the folder's mode before any ASSERT can return, so the temporary folder can still be
  // removed.
  fs::permissions(dir_, fs::perms(0755));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 10) << "could not become another user";
  ASSERT_NE(WEXITSTATUS(status), 11) << "the folder still takes new files";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Contents(), "[Main]\r\nDataBaseType=2\r\n");
}

}  // namespace
