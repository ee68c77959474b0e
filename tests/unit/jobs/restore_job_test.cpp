// Restores that end before the database step: header, password, payload and dump checks.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "backup.h"
#include "job_test_support.h"
#include "restore_messages.h"

namespace {

constexpr char kAccessDumpStart[] = "\x00\x01\x00\x00Standard Jet DB and the rest";

struct RestoreCase {
  const char* what;
  int32_t dbType;
  TArchiveSpec spec;
  std::string pwd;
  bool bakSave;
  int32_t code;
  std::vector<std::string> archiveLeft;  // suffixes of files beside the archive
  bool tempEncEmpty;                     // the ".tmp.enc" left is empty
  size_t dumpsLeft;                      // Rbck files in the working folder
};

// Keeps ctest's listing to the case name instead of a dump of the whole case.
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.what; }

TArchiveSpec Spec(void (*change)(TArchiveSpec&)) {
  TArchiveSpec s;
  change(s);
  return s;
}

std::string AccessDump() { return std::string(kAccessDumpStart, sizeof kAccessDumpStart - 1); }

}  // namespace

class RestoreChecks : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreChecks, CodeAndFilesLeft) {
  const RestoreCase& c = GetParam();
  TScratchDir tmp;
  const std::string archiveDir = tmp.Sub("archive");
  const std::string work = tmp.Sub("work");
  const std::string accessDB = tmp.Sub("data") + "company.mdb";
  WriteFileBytes(accessDB, "the database before the restore");
  const std::string archive = archiveDir + "a.kbk";
  WriteCraftedArchive(archive, c.spec);

  TRecordingJobUi ui;
  TBackupEngine backup;
  backup.ctx.ui = &ui;
  TRestoreRequest request;
  request.archivePath = archive;
  request.dbType = static_cast<TDbKind>(c.dbType);
  request.accessDB = accessDB;
  request.keepDump = c.bakSave;
  request.workingFolder = work;
  request.password = c.pwd;
  // No connection: a restore that reached the server would fail with its own code.
  TDbCommand cmd;
  TDbDataSet ds;
  EXPECT_EQ(backup.RestoreBackup(cmd, ds, request).code, c.code);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{RestoreOutcomeText(c.code)});

  std::vector<std::string> left;
  for (const auto& f : ListDir(archiveDir))
    if (f != "a.kbk") left.push_back(f.substr(5));
  EXPECT_EQ(left, c.archiveLeft);
  if (c.tempEncEmpty) {
    EXPECT_EQ(ReadFileBytes(archive + ".tmp.enc"), "");
  }
  const auto dumps = ListDir(work);
  EXPECT_EQ(dumps.size(), c.dumpsLeft);
  for (const auto& d : dumps) EXPECT_TRUE(std::regex_match(d, std::regex(R"(Rbck.*\.bak)")));
  if (c.code != 0) {
    EXPECT_EQ(ReadFileBytes(accessDB), "the database before the restore");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Archives, RestoreChecks,
    ::testing::Values(
        RestoreCase{"AccessKindInSqlMode",
                    1,
                    Spec([](TArchiveSpec& s) { s.kind = 'A'; }),
                    "",
                    false,
                    26,
                    {},
                    false,
                    0},
        RestoreCase{"WrongMagic",
                    2,
                    Spec([](TArchiveSpec& s) { s.magic = "KVX"; }),
                    "",
                    false,
                    26,
                    {},
                    false,
                    0},
        RestoreCase{"HeaderVersion4",
                    1,
                    Spec([](TArchiveSpec& s) { s.version = 4; }),
                    "",
                    false,
                    26,
                    {".tmp.enc"},
                    true,
                    0},
        RestoreCase{"HeaderVersion0",
                    1,
                    Spec([](TArchiveSpec& s) { s.version = 0; }),
                    "",
                    false,
                    26,
                    {".tmp.enc"},
                    true,
                    0},
        RestoreCase{"SystemDatabase",
                    1,
                    Spec([](TArchiveSpec& s) { s.dbName = "MSDB"; }),
                    "",
                    false,
                    26,
                    {},
                    false,
                    0},
        RestoreCase{"SystemDatabaseWithTrailingBlanks",
                    1,
                    Spec([](TArchiveSpec& s) { s.dbName = "TempDB  "; }),
                    "",
                    false,
                    26,
                    {},
                    false,
                    0},
        RestoreCase{"PathInDatabaseName",
                    1,
                    Spec([](TArchiveSpec& s) { s.dbName = "..\\..\\evil"; }),
                    "",
                    false,
                    26,
                    {},
                    false,
                    0},
        RestoreCase{"BrokenUtf8Name",
                    1,
                    Spec([](TArchiveSpec& s) { s.dbName = "vin\xC5"; }),
                    "",
                    false,
                    26,
                    {},
                    false,
                    0},
        RestoreCase{"WrongPassword",
                    1,
                    Spec([](TArchiveSpec&) {}),
                    "not-it",
                    false,
                    25,
                    {".tmp.enc"},
                    true,
                    0},
        RestoreCase{"WrongPasswordVersion2",
                    1,
                    Spec([](TArchiveSpec& s) { s.version = 2; }),
                    "not-it",
                    false,
                    251,
                    {".tmp.enc"},
                    true,
                    0},
        RestoreCase{"OtherPasswordInBlock",
                    1,
                    Spec([](TArchiveSpec& s) { s.blockPassword = "secret"; }),
                    "",
                    false,
                    25,
                    {".tmp.enc"},
                    true,
                    0},
        RestoreCase{"TruncatedHeader",
                    1,
                    Spec([](TArchiveSpec& s) { s.truncateTo = 40; }),
                    "",
                    false,
                    21,
                    {".tmp.enc"},
                    true,
                    0},
        RestoreCase{"DamagedPayload",
                    1,
                    Spec([](TArchiveSpec& s) { s.corruptAt = 3; }),
                    "",
                    false,
                    23,
                    {},
                    false,
                    1},
        RestoreCase{"PayloadUnderAnotherKey",
                    1,
                    Spec([](TArchiveSpec& s) { s.payloadPassword = "other"; }),
                    "",
                    false,
                    23,
                    {},
                    false,
                    1},
        // Too short to hold the signature: damaged, and nothing reaches the server.
        RestoreCase{"EmptyDumpInSqlMode",
                    1,
                    Spec([](TArchiveSpec& s) { s.dump = ""; }),
                    "",
                    false,
                    23,
                    {},
                    false,
                    1},
        RestoreCase{"ElevenByteDumpInSqlMode",
                    1,
                    Spec([](TArchiveSpec& s) { s.dump = "TAPE1234567"; }),
                    "",
                    false,
                    23,
                    {},
                    false,
                    1},
        RestoreCase{"ElevenByteDumpInAccessMode",
                    2,
                    Spec([](TArchiveSpec& s) { s.dump = AccessDump().substr(0, 11); }),
                    "",
                    false,
                    23,
                    {},
                    false,
                    1},
        RestoreCase{"AccessDumpInSqlMode",
                    1,
                    Spec([](TArchiveSpec& s) { s.dump = AccessDump(); }),
                    "",
                    false,
                    271,
                    {},
                    false,
                    1},
        RestoreCase{
            "SqlDumpInAccessMode", 2, Spec([](TArchiveSpec&) {}), "", false, 27, {}, false, 0},
        RestoreCase{
            "SqlDumpInAccessModeKept", 2, Spec([](TArchiveSpec&) {}), "", true, 27, {}, false, 1},
        RestoreCase{"AccessDumpOfKindFInAccessMode",
                    2,
                    Spec([](TArchiveSpec& s) { s.dump = AccessDump(); }),
                    "",
                    false,
                    0,
                    {},
                    false,
                    0},
        RestoreCase{"Version2InAccessMode",
                    2,
                    Spec(
                        [](TArchiveSpec& s) {
                          s.version = 2;
                          s.kind = 'A';
                          s.dump = "no signature is checked for kind A";
                        }),
                    "",
                    false,
                    0,
                    {},
                    false,
                    0}),
    [](const auto& info) { return std::string(info.param.what); });

class RestoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    archiveDir = tmp.Sub("archive");
    work = tmp.Sub("work");
    accessDB = tmp.Sub("data") + "company.mdb";
    WriteFileBytes(accessDB, "the database before the restore");
    archive = archiveDir + "a.kbk";
    request.archivePath = archive;
    request.dbType = TDbKind::Access;
    request.accessDB = accessDB;
    request.workingFolder = work;
  }
  // The outcome stays in last.
  int32_t Restore() {
    last = backup.RestoreBackup(cmd, ds, request);
    return last.code;
  }

  TScratchDir tmp;
  std::string archiveDir, work, accessDB, archive;
  TBackupEngine backup;
  TRestoreRequest request;
  TRestoreOutcome last;
  TDbCommand cmd;
  TDbDataSet ds;
};

TEST_F(RestoreFiles, MissingArchiveIs21) { EXPECT_EQ(Restore(), 21); }

TEST_F(RestoreFiles, DecryptionTargetBlockedIs22) {
  TArchiveSpec spec;
  spec.dump = AccessDump();
  WriteCraftedArchive(archive, spec);
  std::filesystem::create_directory(archive + ".tmp");
  EXPECT_EQ(Restore(), 22);
  EXPECT_TRUE(PathExists(archive + ".tmp.enc"));
}

TEST_F(RestoreFiles, MissingWorkingFolderIs23) {
  TArchiveSpec spec;
  spec.dump = AccessDump();
  WriteCraftedArchive(archive, spec);
  request.workingFolder = tmp.Path() + "gone";
  EXPECT_EQ(Restore(), 23);
  EXPECT_EQ(ListDir(archiveDir), std::vector<std::string>{"a.kbk"});
}

TEST_F(RestoreFiles, FailedAccessCopyKeepsTheDatabaseAndIs52) {
  TArchiveSpec spec;
  spec.dump = AccessDump();
  WriteCraftedArchive(archive, spec);
  // The copy is made beside the database file; a name that leaves no room for the temporary's
  // makes that impossible.
  const std::string longName =
      std::filesystem::path(accessDB).parent_path().string() + "/" + std::string(245, 'd');
  std::filesystem::rename(accessDB, longName);
  request.accessDB = accessDB = longName;
  EXPECT_EQ(Restore(), 52);
  EXPECT_EQ(ReadFileBytes(accessDB), "the database before the restore");
  EXPECT_TRUE(ListDir(work).empty());
}

TEST_F(RestoreFiles, AccessRestoreReplacesTheFileWholly) {
  TArchiveSpec spec;
  spec.kind = 'A';
  spec.dump = AccessDump() + std::string(100000, 'x');
  WriteCraftedArchive(archive, spec);
  EXPECT_EQ(Restore(), 0);
  EXPECT_EQ(ReadFileBytes(accessDB), spec.dump);
  EXPECT_EQ(ListDir(std::filesystem::path(accessDB).parent_path().string() + "/"),
            std::vector<std::string>{std::filesystem::path(accessDB).filename().string()});
}

TEST_F(RestoreFiles, AnotherDatabaseNameHasNoMeaningForAnAccessFileAndIs52) {
  TArchiveSpec spec;
  spec.kind = 'A';
  spec.dump = AccessDump();
  WriteCraftedArchive(archive, spec);
  request.restoreAs = "scratch";
  EXPECT_EQ(Restore(), 52);
  EXPECT_EQ(ReadFileBytes(accessDB), "the database before the restore");
  EXPECT_EQ(ListDir(archiveDir), std::vector<std::string>{"a.kbk"});
  EXPECT_TRUE(ListDir(work).empty());
}

// A failure's outcome names its cause: the file or stage and the reason.
TEST_F(RestoreFiles, FailureTellsWhichFileOrStageFailedAndWhy) {
  EXPECT_EQ(Restore(), 21);
  EXPECT_EQ(last.detail, "opening " + archive + ": No such file or directory");

  TArchiveSpec spec;
  spec.dump = AccessDump();
  spec.corruptAt = 3;
  WriteCraftedArchive(archive, spec);
  EXPECT_EQ(Restore(), 23);
  EXPECT_EQ(last.detail.rfind("inflating: ", 0), 0u) << last.detail;

  spec.corruptAt.reset();
  WriteCraftedArchive(archive, spec);
  request.workingFolder = tmp.Path() + "gone/";
  EXPECT_EQ(Restore(), 23);
  EXPECT_EQ(last.detail.rfind("creating " + tmp.Path() + "gone/Rbck", 0), 0u) << last.detail;
  EXPECT_NE(last.detail.find(": No such file or directory"), std::string::npos) << last.detail;
}

// The header of an archive made by WriteCraftedArchive with its default names.
constexpr size_t kCraftedHeaderLength = 159 + 6 + 1;

// A read of the archive that fails part-way: the copy failed first, so only its partial
// ".tmp.enc" stays, whatever the later stages had begun.
TEST_F(RestoreFiles, ReadFailurePartWayLeavesOnlyThePartialCopyAndIs21) {
  TArchiveSpec spec;
  spec.kind = 'A';
  spec.dump = AccessDump() + RandomBytes(3 << 20);
  WriteCraftedArchive(archive, spec);
  TStopAfterFirstBytes stop;
  request.progress = &stop;
  EXPECT_EQ(Restore(), 21);
  EXPECT_EQ(ListDir(archiveDir), (std::vector<std::string>{"a.kbk", "a.kbk.tmp.enc"}));
  const std::string payload = ReadFileBytes(archive).substr(kCraftedHeaderLength);
  const std::string copied = ReadFileBytes(archive + ".tmp.enc");
  EXPECT_LT(copied.size(), payload.size());
  EXPECT_EQ(copied, payload.substr(0, copied.size()));
  EXPECT_TRUE(ListDir(work).empty());
  EXPECT_EQ(ReadFileBytes(accessDB), "the database before the restore");
}

// Decryption that cannot begin comes after the whole copy.
TEST_F(RestoreFiles, BlockedDecryptionTargetLeavesTheWholeCopy) {
  TArchiveSpec spec;
  spec.dump = AccessDump() + RandomBytes(3 << 20);
  WriteCraftedArchive(archive, spec);
  std::filesystem::create_directory(archive + ".tmp");
  EXPECT_EQ(Restore(), 22);
  EXPECT_EQ(ReadFileBytes(archive + ".tmp.enc"),
            ReadFileBytes(archive).substr(kCraftedHeaderLength));
  EXPECT_TRUE(ListDir(work).empty());
}
