// Restores that end before the database step: header, password, payload and dump checks. A
// restore refused at the header or the password leaves nothing beside the archive.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "common/os/file_operations.h"
#include "i18n/lang_store.h"
#include "job_test_support.h"
#include "jobs/backup.h"
#include "jobs/restore_messages.h"

namespace {

// A dump that the restore takes for an Access database starts with these bytes. With them, kind F
// restores in Access mode and is refused in SQL mode. The leading zero byte means the array only
// becomes a string when its length is given, as AccessDump does.
constexpr char kAccessDumpStart[] = "\x00\x01\x00\x00Standard Jet DB and the rest";

// One row of the table: the request's settings, the crafted archive, the code expected, and the
// files a restore must leave behind.
struct RestoreCase {
  const char* what;
  // Cast to TDbKind in the test. The case names pair 1 with SQL mode and 2 with Access mode.
  int32_t dbType;
  TArchiveSpec spec;
  std::string pwd{};
  bool bakSave = false;
  TRestoreResult code;
  // No row sets this, so every row expects only a.kbk in the archive folder, whichever stage the
  // restore stopped at.
  std::vector<std::string> archiveLeft{};  // suffixes of files beside the archive
  // For example, DamagedPayload fails while inflating and leaves 1; SqlDumpInAccessMode leaves 0
  // unless bakSave keeps the dump.
  size_t dumpsLeft = 0;                    // Rbck files in the working folder
};

// Keeps ctest's listing to the case name instead of a dump of the whole case.
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.what; }

// The parameter is a plain function pointer, so only lambdas without captures fit. Each row then
// states only how its archive differs from the default one.
TArchiveSpec Spec(void (*change)(TArchiveSpec&)) {
  TArchiveSpec s;
  change(s);
  return s;
}

// sizeof counts the closing zero, hence the -1. Passing the length keeps the embedded zero bytes;
// built from the pointer alone, the string would end at byte 0 and be empty.
std::string AccessDump() { return std::string(kAccessDumpStart, sizeof kAccessDumpStart - 1); }

}  // namespace

// Holds no state: each case builds its own TCraftedRestore from its row.
class RestoreChecks : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreChecks, CodeAndFilesLeft) {
  const RestoreCase& c = GetParam();
  TCraftedRestore r(c.spec);
  // The request is changed after construction and before RestoreCode, so each row's mode, keepDump
  // and password apply to this run.
  r.request.dbType = static_cast<TDbKind>(c.dbType);
  r.request.keepDump = c.bakSave;
  r.request.password = c.pwd;
  EXPECT_EQ(r.RestoreCode(), Code(c.code));
  // Each outcome, Ok included, shows the user exactly one message: the text for its code.
  EXPECT_EQ(r.ui.Messages(), std::vector<std::string>{RestoreOutcomeText(Code(c.code))});

  std::vector<std::string> left;
  // Cutting the first five characters, the length of "a.kbk", turns "a.kbk.tmp.enc" into
  // ".tmp.enc".
  for (const auto& f : FolderNames(r.archiveDir))
    if (f != "a.kbk") left.push_back(f.substr(5));
  EXPECT_EQ(left, c.archiveLeft);
  const auto dumps = FolderNames(r.work);
  EXPECT_EQ(dumps.size(), c.dumpsLeft);
  // Whatever stays in the working folder must be a restore dump by its name.
  for (const auto& d : dumps) EXPECT_TRUE(std::regex_match(d, std::regex(R"(Rbck.*\.bak)")));
  // Ok rows may have replaced the database, so only failures require it unchanged.
  if (c.code != TRestoreResult::Ok) {
    EXPECT_EQ(ReadFileBytes(r.accessDB), TCraftedRestore::kDatabaseBefore);
  }
}

// The last argument names each generated test by its row's what, so those names must be unique and
// valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    Archives, RestoreChecks,
    ::testing::Values(
        RestoreCase{.what = "AccessKindInSqlMode",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.kind = 'A'; }),
                    .code = TRestoreResult::NotAnArchiveOfThisKind},
        RestoreCase{.what = "WrongMagic",
                    .dbType = 2,
                    .spec = Spec([](TArchiveSpec& s) { s.magic = "KVX"; }),
                    .code = TRestoreResult::NotAnArchiveOfThisKind},
        RestoreCase{.what = "HeaderVersion4",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.version = 4; }),
                    .code = TRestoreResult::NotAnArchiveOfThisKind},
        RestoreCase{.what = "HeaderVersion0",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.version = 0; }),
                    .code = TRestoreResult::NotAnArchiveOfThisKind},
        RestoreCase{.what = "SystemDatabase",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.dbName = "MSDB"; }),
                    .code = TRestoreResult::NotAnArchiveOfThisKind},
        RestoreCase{.what = "SystemDatabaseWithTrailingBlanks",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.dbName = "TempDB  "; }),
                    .code = TRestoreResult::NotAnArchiveOfThisKind},
        RestoreCase{.what = "PathInDatabaseName",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.dbName = "..\\..\\evil"; }),
                    .code = TRestoreResult::NotAnArchiveOfThisKind},
        RestoreCase{.what = "BrokenUtf8Name",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.dbName = "vin\xC5"; }),
                    .code = TRestoreResult::NotAnArchiveOfThisKind},
        RestoreCase{.what = "WrongPassword",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec&) {}),
                    .pwd = "not-it",
                    .code = TRestoreResult::WrongPassword},
        RestoreCase{.what = "WrongPasswordVersion2",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.version = 2; }),
                    .pwd = "not-it",
                    .code = TRestoreResult::WrongPasswordFormat2},
        RestoreCase{.what = "OtherPasswordInBlock",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.blockPassword = "secret"; }),
                    .code = TRestoreResult::WrongPassword},
        RestoreCase{.what = "TruncatedHeader",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.truncateTo = 40; }),
                    .code = TRestoreResult::ArchiveUnreadable},
        RestoreCase{.what = "DamagedPayload",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.corruptAt = 3; }),
                    .code = TRestoreResult::DecompressionFailed,
                    .dumpsLeft = 1},
        RestoreCase{.what = "PayloadUnderAnotherKey",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.payloadPassword = "other"; }),
                    .code = TRestoreResult::DecompressionFailed,
                    .dumpsLeft = 1},
        // Too short to hold the signature: damaged, and nothing reaches the server.
        RestoreCase{.what = "EmptyDumpInSqlMode",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.dump = ""; }),
                    .code = TRestoreResult::DecompressionFailed,
                    .dumpsLeft = 1},
        RestoreCase{.what = "ElevenByteDumpInSqlMode",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.dump = "TAPE1234567"; }),
                    .code = TRestoreResult::DecompressionFailed,
                    .dumpsLeft = 1},
        RestoreCase{.what = "ElevenByteDumpInAccessMode",
                    .dbType = 2,
                    .spec = Spec([](TArchiveSpec& s) { s.dump = AccessDump().substr(0, 11); }),
                    .code = TRestoreResult::DecompressionFailed,
                    .dumpsLeft = 1},
        RestoreCase{.what = "AccessDumpInSqlMode",
                    .dbType = 1,
                    .spec = Spec([](TArchiveSpec& s) { s.dump = AccessDump(); }),
                    .code = TRestoreResult::AccessArchiveOnSqlServer,
                    .dumpsLeft = 1},
        RestoreCase{.what = "SqlDumpInAccessMode",
                    .dbType = 2,
                    .spec = Spec([](TArchiveSpec&) {}),
                    .code = TRestoreResult::NoAccessDatabase},
        RestoreCase{.what = "SqlDumpInAccessModeKept",
                    .dbType = 2,
                    .spec = Spec([](TArchiveSpec&) {}),
                    .bakSave = true,
                    .code = TRestoreResult::NoAccessDatabase,
                    .dumpsLeft = 1},
        RestoreCase{.what = "AccessDumpOfKindFInAccessMode",
                    .dbType = 2,
                    .spec = Spec([](TArchiveSpec& s) { s.dump = AccessDump(); }),
                    .code = TRestoreResult::Ok},
        RestoreCase{.what = "Version2InAccessMode",
                    .dbType = 2,
                    .spec = Spec([](TArchiveSpec& s) {
                      // A version 2 header with kind A restores in Access mode even though the
                      // dump lacks the Access start bytes.
                      s.version = 2;
                      s.kind = 'A';
                      s.dump = "no signature is checked for kind A";
                    }),
                    .code = TRestoreResult::Ok}),
    [](const auto& info) { return std::string(info.param.what); });

// Runs the real engine on an archive a.kbk in its own temporary folders, so tests can look at what
// each stage leaves in the archive, working and database folders.
class RestoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    archiveDir = tmp.Subfolder("archive");
    work = tmp.Subfolder("work");
    accessDB = tmp.Subfolder("data") + "company.mdb";
    // Known contents let each test prove that a failed restore left the database alone.
    WriteFileBytes(accessDB, "the database before the restore");
    archive = archiveDir + "a.kbk";
    request.archivePath = archive;
    // Access mode by default; tests change the request before calling Restore.
    request.dbType = TDbKind::Access;
    request.accessDB = accessDB;
    request.workingFolder = work;
  }
  // The outcome stays in last.
  int32_t Restore() {
    // Tests read last.detail afterwards, so the whole outcome is kept, not just the code.
    last = backup.RestoreBackup(cmd, ds, request);
    return last.code;
  }

  TTempDir tmp;
  std::string archiveDir, work, accessDB, archive;
  TBackupEngine backup;
  TRestoreRequest request;
  TRestoreOutcome last;
  TDbCommand cmd;
  TDbDataSet ds;
};

// No archive is written, so the restore cannot even open one.
TEST_F(RestoreFiles, MissingArchiveIs21) {
  EXPECT_EQ(Restore(), Code(TRestoreResult::ArchiveUnreadable));
}

TEST_F(RestoreFiles, DecryptionTargetBlockedIs22) {
  TArchiveSpec spec;
  spec.dump = AccessDump();
  WriteCraftedArchive(archive, spec);
  // A folder at the decryption output's name makes decryption fail, after the payload has already
  // been copied to ".tmp.enc".
  std::filesystem::create_directory(archive + ".tmp");
  EXPECT_EQ(Restore(), Code(TRestoreResult::DecryptionFailed));
  // That copy is not removed when decryption is what failed.
  EXPECT_TRUE(std::filesystem::exists(archive + ".tmp.enc"));
}

TEST_F(RestoreFiles, MissingWorkingFolderIs23) {
  TArchiveSpec spec;
  spec.dump = AccessDump();
  WriteCraftedArchive(archive, spec);
  // The working folder does not exist, so writing the dump there fails. That failure is reported
  // as a decompression failure.
  request.workingFolder = tmp / "gone";
  EXPECT_EQ(Restore(), Code(TRestoreResult::DecompressionFailed));
  // Both the copy and the decrypted file are gone from the archive folder.
  EXPECT_EQ(FolderNames(archiveDir), std::vector<std::string>{"a.kbk"});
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
  // Both are updated so that the later read checks the renamed file.
  request.accessDB = accessDB = longName;
  EXPECT_EQ(Restore(), Code(TRestoreResult::AccessFileNotReplaced));
  EXPECT_EQ(ReadFileBytes(accessDB), "the database before the restore");
  // The dump made before the copy failed is removed as well.
  EXPECT_TRUE(FolderNames(work).empty());
}

TEST_F(RestoreFiles, AccessRestoreReplacesTheFileWholly) {
  TArchiveSpec spec;
  spec.kind = 'A';
  // The 100000 extra bytes make the restored file far longer than the old one, so a partial
  // overwrite would show.
  spec.dump = AccessDump() + std::string(100000, 'x');
  WriteCraftedArchive(archive, spec);
  EXPECT_EQ(Restore(), Code(TRestoreResult::Ok));
  EXPECT_EQ(ReadFileBytes(accessDB), spec.dump);
  // The database's folder ends up with only the database file: no temporary stays beside it.
  EXPECT_EQ(FolderNames(std::filesystem::path(accessDB).parent_path().string() + "/"),
            std::vector<std::string>{std::filesystem::path(accessDB).filename().string()});
}

// Restoring under another name is refused for an Access file. Nothing is written: both folders are
// clean and the database is unchanged.
TEST_F(RestoreFiles, AnotherDatabaseNameHasNoMeaningForAnAccessFileAndIs52) {
  TArchiveSpec spec;
  spec.kind = 'A';
  spec.dump = AccessDump();
  WriteCraftedArchive(archive, spec);
  request.restoreAs = "scratch";
  EXPECT_EQ(Restore(), Code(TRestoreResult::AccessFileNotReplaced));
  EXPECT_EQ(ReadFileBytes(accessDB), "the database before the restore");
  EXPECT_EQ(FolderNames(archiveDir), std::vector<std::string>{"a.kbk"});
  EXPECT_TRUE(FolderNames(work).empty());
}

// The reason this system gives for opening a path that is not there. Systems word it in their
// own way, and Windows tells a missing file from a missing folder.
namespace {
// Opens the path the way the restore does and returns the system's last error text, so the
// expected detail uses the same wording as the restore's own failed open. A file that unexpectedly
// opened is closed.
std::string ReasonForMissing(const std::string& path) {
  namespace files = file_system;
  const files::TNativeFile file = files::OpenForReading(path, files::TLinks::Follow);
  if (file != files::kNoFile) files::CloseFile(file);
  return files::LastErrorText();
}
}  // namespace

// A failure's outcome names its cause: the file or stage and the reason.
TEST_F(RestoreFiles, FailureTellsWhichFileOrStageFailedAndWhy) {
  EXPECT_EQ(Restore(), Code(TRestoreResult::ArchiveUnreadable));
  // A missing archive gives "opening <path>: <reason>".
  EXPECT_EQ(last.detail, "opening " + archive + ": " + ReasonForMissing(archive));

  TArchiveSpec spec;
  spec.dump = AccessDump();
  spec.corruptAt = 3;
  WriteCraftedArchive(archive, spec);
  EXPECT_EQ(Restore(), Code(TRestoreResult::DecompressionFailed));
  // rfind(x, 0) == 0 means the detail starts with x. A damaged payload names the inflating stage.
  EXPECT_EQ(last.detail.rfind("inflating: ", 0), 0u) << last.detail;

  spec.corruptAt.reset();
  WriteCraftedArchive(archive, spec);
  // The trailing '/' matters: the dump's name is appended straight to the folder, as in the
  // expected "gone/Rbck".
  request.workingFolder = tmp / "gone/";
  EXPECT_EQ(Restore(), Code(TRestoreResult::DecompressionFailed));
  EXPECT_EQ(last.detail.rfind("creating " + tmp / "gone/Rbck", 0), 0u) << last.detail;
  // The dump's full name holds a timestamp the test cannot know, so only the prefix and the reason
  // are matched.
  EXPECT_NE(last.detail.find(": " + ReasonForMissing(tmp / "gone/Rbck")), std::string::npos)
      << last.detail;
}

// The words of a step are the user's language's; only the system's own reason is not.
TEST_F(RestoreFiles, StepWordsAreInTheUsersLanguage) {
  TArchiveSpec spec;
  spec.dump = AccessDump();
  WriteCraftedArchive(archive, spec);
  // Cutting the archive to 20 bytes ends it inside the header, so reading the header fails.
  WriteFileBytes(archive, ReadFileBytes(archive).substr(0, 20));
  const struct {
    uint32_t lcid;
    const char* detail;
  } languages[] = {{2057, "reading the archive header: the file ends early"},
                   {1045, "odczyt nagłówka archiwum: plik kończy się przedwcześnie"}};
  for (const auto& language : languages) {
    SCOPED_TRACE(language.lcid);
    // The language store is global to the process. Each lcid is paired with the detail expected in
    // its language.
    LangStore().CurrentLCID = language.lcid;
    EXPECT_EQ(Restore(), Code(TRestoreResult::ArchiveUnreadable));
    EXPECT_EQ(last.detail, language.detail);
  }
  // Put back to the first row's language, so later tests in this process read their words in it.
  LangStore().CurrentLCID = 2057;
}

// The header of an archive made by WriteCraftedArchive with its default names.
constexpr size_t kCraftedHeaderLength = 159 + 6 + 1;

// A read of the archive that fails part-way: the copy failed first, so only its partial
// ".tmp.enc" stays, whatever the later stages had begun.
TEST_F(RestoreFiles, ReadFailurePartWayLeavesOnlyThePartialCopyAndIs21) {
  TArchiveSpec spec;
  spec.kind = 'A';
  // 3 << 20 is 3145728 bytes. Random bytes do not compress, so the payload stays large enough to
  // need many reads before the hook stops them.
  spec.dump = AccessDump() + RandomBytes(3 << 20);
  WriteCraftedArchive(archive, spec);
  TStopAfterFirstBytes stop;
  // The request's progress hook is what makes the read of the archive fail part-way.
  request.progress = &stop;
  EXPECT_EQ(Restore(), Code(TRestoreResult::ArchiveUnreadable));
  EXPECT_EQ(FolderNames(archiveDir), (std::vector<std::string>{"a.kbk", "a.kbk.tmp.enc"}));
  // The copy holds the payload only, so the header's length is skipped. kCraftedHeaderLength fits
  // only the default names.
  const std::string payload = ReadFileBytes(archive).substr(kCraftedHeaderLength);
  const std::string copied = ReadFileBytes(archive + ".tmp.enc");
  EXPECT_LT(copied.size(), payload.size());
  // The partial copy must be a true prefix of the payload: shorter, and equal as far as it goes.
  EXPECT_EQ(copied, payload.substr(0, copied.size()));
  EXPECT_TRUE(FolderNames(work).empty());
  EXPECT_EQ(ReadFileBytes(accessDB), "the database before the restore");
}

// Decryption that cannot begin comes after the whole copy.
TEST_F(RestoreFiles, BlockedDecryptionTargetLeavesTheWholeCopy) {
  TArchiveSpec spec;
  // Large enough that the copy takes many reads, so this proves the whole copy is finished before
  // decryption is tried.
  spec.dump = AccessDump() + RandomBytes(3 << 20);
  WriteCraftedArchive(archive, spec);
  std::filesystem::create_directory(archive + ".tmp");
  EXPECT_EQ(Restore(), Code(TRestoreResult::DecryptionFailed));
  EXPECT_EQ(ReadFileBytes(archive + ".tmp.enc"),
            ReadFileBytes(archive).substr(kCraftedHeaderLength));
  EXPECT_TRUE(FolderNames(work).empty());
}
