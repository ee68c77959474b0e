#include "ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("krt-ini-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "kervolund.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Contents() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(IniFileTest, NamesIgnoreCaseAndValuesStayLiteral) {
  Write("; comment\r\n[main]\r\nDATABASESERVER = (local)\\KERVOLUNDV \r\nBakSave=1\r\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Main", "DataBaseServer", "x"), "(local)\\KERVOLUNDV");
  EXPECT_EQ(ini.ReadInteger("MAIN", "bAKsAVE", 0), 1);
  EXPECT_EQ(ini.ReadString("Other", "DataBaseServer", "def"), "def");
}

TEST_F(IniFileTest, IntegersThatDoNotParseReadAsDefault) {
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
  EXPECT_EQ(ini.ReadInteger("Main", "databasetype", 1), 2);
}

TEST_F(IniFileTest, WritingOneKeyKeepsEveryOtherLine) {
  Write("; keep me\r\n[Other]\r\nX=1\r\n\r\n[Main]\r\nDataBaseType=1\r\nBakSave=1\r\n");
  TIniFile ini(path_);
  ASSERT_TRUE(ini.WriteInteger("main", "databasetype", 2));
  ASSERT_TRUE(ini.WriteString("Main", "DataBaseServerAccess", "/srv/a;b.mdb"));
  ASSERT_TRUE(ini.WriteString("New", "K", "v"));
  EXPECT_EQ(Contents(),
            "; keep me\r\n[Other]\r\nX=1\r\n\r\n[Main]\r\nDataBaseType=2\r\nBakSave=1\r\n"
            "DataBaseServerAccess=/srv/a;b.mdb\r\n\r\n[New]\r\nK=v\r\n");
}

TEST_F(IniFileTest, FailingWriteReportsFalseAndLeavesNoFile) {
  TIniFile ini((dir_ / "missing-folder" / "kervolund.ini").string());
  EXPECT_FALSE(ini.WriteInteger("Main", "DataBaseType", 2));
  EXPECT_FALSE(fs::exists(dir_ / "missing-folder"));
}

}  // namespace
