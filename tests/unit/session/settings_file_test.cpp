/*
 * Checks TSettingsFile, which reads and writes the program's INI file. The parameterised cases
 * write a file, or none, and call Load into a TWorkingState. They then compare the database kind,
 * the server or file text, the restricted-user and backup-dump flags, and the product database
 * name. The remaining tests cover the file's default location, writes that keep unrelated lines,
 * writes that fail, line breaks inside a written path, and the completion of server text.
 */
#include "session/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <sstream>

#include "common/platform.h"
#include "standin.h"

namespace {

struct TSettingsCase {
  const char* name;
  const char* file;  // nullptr: no file at all
  // Expected numeric code of the database kind after Load.
  int dbType;
  // Expected server or Access file text that Load puts into serverOrFile.
  const char* edit1;
  // The restricted-user flag stays on unless DataBaseUpdateNoRestrictedUser is exactly 1. The
  // backup flag is on only when BakSave is exactly 1.
  bool setRestrictedUser;
  bool bakSave;
};

// Only keys under [Main] count, and section and key names ignore case even with CRLF lines. An
// empty or (local) server, an empty Access path and an unknown kind all complete to the default
// instance, while a host whose name holds a parenthesis only gets the instance appended. Access
// with no path key uses a fixed default path, and a non-numeric kind falls back to 1.
const TSettingsCase kCases[] = {
    {"NoFile", nullptr, 1, "(local)\\KERVOLUNDV", true, false},
    {"EmptySection", "[Main]\n", 1, "(local)\\KERVOLUNDV", true, false},
    {"OtherSectionIgnored", "[Other]\nDataBaseType=2\nBakSave=1\n", 1, "(local)\\KERVOLUNDV", true,
     false},
    {"LocalCompleted", "[Main]\nDataBaseServer=(local)\n", 1, "(local)\\KERVOLUNDV", true, false},
    {"HostWithParenCompleted", "[Main]\nDataBaseServer=SRV(x)\n", 1, "SRV(x)\\KERVOLUNDV", true,
     false},
    {"PlainServerUnchanged", "[Main]\nDataBaseServer=srv01\\INST\n", 1, "srv01\\INST", true, false},
    {"PortServerUnchanged", "[Main]\nDataBaseServer=10.0.0.5,1433\n", 1, "10.0.0.5,1433", true,
     false},
    {"EmptyServerCompleted", "[Main]\nDataBaseServer=\n", 1, "(local)\\KERVOLUNDV", true, false},
    {"AccessDefaultPath", "[Main]\nDataBaseType=2\n", 2,
     "c:\\Program Files\\VESK\\KERVOLUND Vindle\\db.mdb", true, false},
    {"AccessPath", "[Main]\nDataBaseType=2\nDataBaseServerAccess=/srv/db.mdb\n", 2, "/srv/db.mdb",
     true, false},
    {"AccessEmptyPathCompleted", "[Main]\nDataBaseType=2\nDataBaseServerAccess=\n", 2,
     "(local)\\KERVOLUNDV", true, false},
    {"AccessIgnoresServerKey", "[Main]\nDataBaseType=2\nDataBaseServer=x\\Y\n", 2,
     "c:\\Program Files\\VESK\\KERVOLUND Vindle\\db.mdb", true, false},
    {"UnknownKindEmptyEdit1Completed", "[Main]\nDataBaseType=3\nDataBaseServer=srv\\I\n", 3,
     "(local)\\KERVOLUNDV", true, false},
    {"NonNumericKindIsDefault", "[Main]\nDataBaseType=two\n", 1, "(local)\\KERVOLUNDV", true,
     false},
    {"RestrictedUserOffOnlyForOne", "[Main]\nDataBaseUpdateNoRestrictedUser=1\n", 1,
     "(local)\\KERVOLUNDV", false, false},
    {"RestrictedUserTwoStaysOn", "[Main]\nDataBaseUpdateNoRestrictedUser=2\n", 1,
     "(local)\\KERVOLUNDV", true, false},
    {"BakSaveOne", "[Main]\nBakSave=1\n", 1, "(local)\\KERVOLUNDV", true, true},
    {"BakSaveNonNumeric", "[Main]\nBakSave=yes\n", 1, "(local)\\KERVOLUNDV", true, false},
    {"BakSaveTwo", "[Main]\nBakSave=2\n", 1, "(local)\\KERVOLUNDV", true, false},
    {"KeysIgnoreCaseWindowsLines",
     "[main]\r\ndatabasetype=1\r\nDATABASESERVER=(local)\r\nbaksave=1\r\n", 1,
     "(local)\\KERVOLUNDV", true, true},
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const TSettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoad : public ::testing::TestWithParam<TSettingsCase> {};

TEST_P(SettingsLoad, FillsWorkingState) {
  const TSettingsCase& c = GetParam();
  TTempDir dir;
  const std::string path = dir / "kervolund.ini";
  if (c.file) std::ofstream(path, std::ios::binary) << c.file;
  TWorkingState w;
  w.setRestrictedUser = !c.setRestrictedUser;  // prove Load sets them
  w.keepRestoreDump = !c.bakSave;
  TSettingsFile(path).Load(w);
  EXPECT_EQ(Code(w.dbType), c.dbType);
  EXPECT_EQ(w.serverOrFile, c.edit1);
  EXPECT_EQ(w.setRestrictedUser, c.setRestrictedUser);
  EXPECT_EQ(w.keepRestoreDump, c.bakSave);
  EXPECT_EQ(w.productDatabaseName, "vindle");
}

// Names each instantiated test after its case, so a failure shows which file content broke.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsLoad, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(SettingsFile, NameIsAppNameBesideProgram) {
  const std::string name = TSettingsFile().FileName();
  // The default file sits in ProgramDir, joined directly to the file name.
  EXPECT_EQ(name, ProgramDir() + "kervolund.ini");
}

TEST(SettingsFile, WritesCreateFileAndKeepOtherLines) {
  TTempDir dir;
  const std::string path = dir / "kervolund.ini";
  std::ofstream(path, std::ios::binary)
      << "; keep me\n[Main]\nBakSave=1\n[Language]\nLanguage=1045\n";
  TSettingsFile f(path);
  // Writing Access and then SqlServer leaves SqlServer, and the Access path written in between
  // stays. Comments, other keys and other sections survive, and no DataBaseServer key is added.
  f.WriteDataBaseType(TDbKind::Access);
  f.WriteDataBaseServerAccess("C:\\data\\db.mdb");
  f.WriteDataBaseType(TDbKind::SqlServer);
  EXPECT_EQ(f.DataBaseType(), TDbKind::SqlServer);
  EXPECT_EQ(f.DataBaseServerAccess(), "C:\\data\\db.mdb");
  const std::string text = Contents(path);
  EXPECT_NE(text.find("; keep me"), std::string::npos);
  EXPECT_NE(text.find("BakSave=1"), std::string::npos);
  EXPECT_NE(text.find("Language=1045"), std::string::npos);
  EXPECT_EQ(text.find("DataBaseServer="), std::string::npos);

  TTempDir fresh;
  // A write creates a missing file, and the value then reads back.
  TSettingsFile created(fresh / "kervolund.ini");
  created.WriteDataBaseType(TDbKind::Access);
  EXPECT_EQ(created.DataBaseType(), TDbKind::Access);
}

TEST(SettingsFile, FailingWriteIsIgnored) {
  TTempDir dir;
  // With a folder that does not exist, every write fails silently. Reads then return the defaults,
  // which for the kind is SqlServer.
  TSettingsFile missingFolder(dir / "no/such/folder/kervolund.ini");
  EXPECT_NO_THROW(missingFolder.WriteDataBaseType(TDbKind::Access));
  EXPECT_NO_THROW(missingFolder.WriteDataBaseServerAccess("x"));
  EXPECT_EQ(missingFolder.DataBaseType(), TDbKind::SqlServer);
}

TEST(SettingsFile, AccessPathWithLineBreaksAddsNoKeys) {
  TTempDir dir;
  const std::string path = dir / "kervolund.ini";
  TSettingsFile f(path);
  f.WriteDataBaseServerAccess("C:\\data\\db.mdb");
  // Each path holds a line break that would start a new key or section. After each write, none of
  // those keys has a value and the earlier path still reads back, so such a value is not stored.
  for (const char* pasted : {"x.mdb\nDataBaseUpdateNoRestrictedUser=1", "x.mdb\r\nBakSave=1",
                             "x.mdb\r[Main]\rBakSave=1"}) {
    f.WriteDataBaseServerAccess(pasted);
    EXPECT_EQ(f.DataBaseUpdateNoRestrictedUser(), 0) << pasted;
    EXPECT_EQ(f.BakSave(), 0) << pasted;
    EXPECT_EQ(f.DataBaseServerAccess(), "C:\\data\\db.mdb") << pasted;
  }
}

TEST(SettingsFile, CompletionOfServerText) {
  // Only empty text and a bare (local) are completed with the default instance. A named instance
  // or an Access path stays as given.
  EXPECT_EQ(CompleteServerText(""), "(local)\\KERVOLUNDV");
  EXPECT_EQ(CompleteServerText("(local)"), "(local)\\KERVOLUNDV");
  EXPECT_EQ(CompleteServerText("(local)\\OTHER"), "(local)\\OTHER");
  EXPECT_EQ(CompleteServerText("/data/db.mdb"), "/data/db.mdb");
}

}  // namespace
