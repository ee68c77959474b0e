// Runs the krt-archive program as scripts do and checks its output, files and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>

#include "archive/archive_format.h"
#include "archive/cipher.h"
#include "archive/file_stream.h"
#include "archive_test_support.h"
#include "cli/base/cli_options.h"
#include "cli/base/exit_codes.h"
#include "process_run.h"
#include "temp_folder.h"
#include "test_files.h"

namespace {

// krt-archive with args, as a script runs it. No command may wait for anything: one still
// running after a minute hangs, and is ended.
TProcessResult RunTool(std::vector<std::string> args) {
  // The program path goes in as argv[0]. The 60-second limit turns a hang into a failure instead
  // of a stuck suite.
  args.insert(args.begin(), KRT_ARCHIVE_BIN);
  TProcessOptions options;
  options.limit = std::chrono::seconds(60);
  return RunProcess(std::move(args), options);
}

// Files in the folder apart from the ones named.
std::vector<std::string> Others(const TTempDir& dir, std::initializer_list<std::string> known) {
  // Used after each run to find leftovers such as temporaries or partial outputs.
  std::vector<std::string> out;
  for (const std::string& name : FolderNames(dir.Path()))
    if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
  return out;
}

class KrtArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 1 MiB + 3 byte dump, seed 11, written fresh into each test's own folder.
    dump_ = DumpLikeBytes(1024 * 1024 + 3, 11);
    WriteFileBytes(dir_ / "dump.bak", dump_);
  }
  TProcessResult Pack(std::vector<std::string> extra = {}) {
    // The database name is always given because pack requires it. Extra options go after it.
    std::vector<std::string> args = {"pack", dir_ / "dump.bak", dir_ / "a.kbk", "--database",
                                     "vindle_kowalski"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args);
  }
  TTempDir dir_;
  std::string dump_;
};

TEST_F(KrtArchive, PackInspectVerifyExtract) {
  // A fixed date and base version make the inspect output comparable as one exact string.
  TProcessResult p = Pack({"--db-version", "3.1.2.7", "--date", "2024-03-05 17:08:09"});
  ASSERT_EQ(p.exitCode, kExitOk) << p.err;

  TProcessResult i = RunTool({"inspect", dir_ / "a.kbk"});
  ASSERT_EQ(i.exitCode, kExitOk) << i.err;
  EXPECT_EQ(i.out,
            "kind: sqlserver\nheader_version: 3\ndatabase: vindle_kowalski\ncompany: -\n"
            "date: 2024-03-05 17:08:09\napp_version: 255.3.0.0\nbase_version: 3.1.2.7\n");

  TProcessResult v = RunTool({"verify", dir_ / "a.kbk"});
  EXPECT_EQ(v.exitCode, kExitOk) << v.err;
  // Pack had no --password option (passing one is a usage error), yet verify accepts plumorbex as
  // the password.
  TProcessResult v2 = RunTool({"verify", dir_ / "a.kbk", "--password", "plumorbex"});
  EXPECT_EQ(v2.exitCode, kExitOk) << v2.err;

  TProcessResult x = RunTool({"extract", dir_ / "a.kbk", dir_ / "out.bak"});
  ASSERT_EQ(x.exitCode, kExitOk) << x.err;
  EXPECT_EQ(ReadFileBytes(dir_ / "out.bak"), dump_);
  // A successful extract leaves only its output, with no temporary beside it.
  EXPECT_TRUE(Others(dir_, {"dump.bak", "a.kbk", "out.bak"}).empty());
}

// The archive is laid out as the backup job writes it: decoded here stage by stage through
// temporary files, as the restore job does, and the payload inflated by plain zlib, as every
// earlier reader does.
TEST_F(KrtArchive, PackedArchiveDecodesStageByStage) {
  ASSERT_EQ(Pack({"--kind", "access"}).exitCode, kExitOk);
  TFileStream in(dir_ / "a.kbk", TFileStream::Mode::Read);
  TArchiveHeader h;
  ASSERT_EQ(ReadAcceptedHeader(in, h), THeaderRefusal::None);
  // The access kind is stored as the kind letter A.
  EXPECT_EQ(h.kind, 'A');
  // The 15 equals the length of vindle_kowalski, so the header length grows with the database
  // name.
  EXPECT_EQ(h.headerLength, 159u + 15 + 1);
  // Matching without an explicit key uses the deployment's key, so the test deployment must be set
  // first.
  SetDeployment(TestDeployment());
  auto password = MatchArchivePassword(h.passwordBlock, "plumorbex");
  ASSERT_TRUE(password);

  // Everything after the header is the encrypted payload.
  const uint64_t payload = *in.Size() - h.headerLength;
  {
    TFileStream enc(dir_ / "p.tmp.enc", TFileStream::Mode::Create);
    // The scope closes the copy before it is reopened for reading, so all bytes are on disk.
    ASSERT_TRUE(CopyBytes(in, enc, payload));
  }
  {
    TFileStream enc(dir_ / "p.tmp.enc", TFileStream::Mode::Read);
    TFileStream tmp(dir_ / "p.tmp", TFileStream::Mode::Create);
    // The payload key comes from the matched password, not from the header key.
    TCbcCipher cipher(DeriveArchiveKey(*password));
    ASSERT_TRUE(DecryptStream(cipher, enc, tmp, payload));
  }
  const std::string z = ReadFileBytes(dir_ / "p.tmp");
  // One byte of extra room means a longer inflated result would still fit and then fail the
  // comparison, rather than end as a zlib buffer error.
  std::string dump(dump_.size() + 1, '\0');
  uLongf dumpLength = dump.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(dump.data()), &dumpLength,
                       reinterpret_cast<const Bytef*>(z.data()), z.size()),
            Z_OK);
  dump.resize(dumpLength);
  EXPECT_EQ(dump, dump_);
}

TEST_F(KrtArchive, WrongPasswordDamageAndForeignFilesHaveTheirOwnCodes) {
  ASSERT_EQ(Pack().exitCode, kExitOk);
  const std::string archive = ReadFileBytes(dir_ / "a.kbk");

  TProcessResult wrong =
      RunTool({"extract", dir_ / "a.kbk", dir_ / "out.bak", "--password", "nope"});
  EXPECT_EQ(wrong.exitCode, kExitWrongPassword);
  EXPECT_NE(wrong.err.find("password"), std::string::npos);

  std::string damaged = archive;
  // Flips one bit in the middle byte, which for a dump over 1 MiB lies well inside the payload.
  // Both verify and extract must call the archive damaged, not unreadable.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
  WriteFileBytes(dir_ / "damaged.kbk", damaged);
  EXPECT_EQ(RunTool({"verify", dir_ / "damaged.kbk"}).exitCode, kExitDamagedPayload);
  EXPECT_EQ(RunTool({"extract", dir_ / "damaged.kbk", dir_ / "out.bak"}).exitCode,
            kExitDamagedPayload);

  // A payload that ends early counts as damage, while a file of only 100 bytes never completes its
  // header and is unreadable.
  WriteFileBytes(dir_ / "short.kbk", archive.substr(0, archive.size() - 100));
  EXPECT_EQ(RunTool({"extract", dir_ / "short.kbk", dir_ / "out.bak"}).exitCode,
            kExitDamagedPayload);

  WriteFileBytes(dir_ / "header.kbk", archive.substr(0, 100));
  EXPECT_EQ(RunTool({"verify", dir_ / "header.kbk"}).exitCode, kExitUnreadable);

  // Begins like a ZIP file, so the magic check refuses it.
  WriteFileBytes(dir_ / "foreign.kbk", "PK\x03\x04" + std::string(300, '\x01'));
  EXPECT_EQ(RunTool({"inspect", dir_ / "foreign.kbk"}).exitCode, kExitUnreadable);
  EXPECT_EQ(RunTool({"verify", dir_ / "foreign.kbk"}).exitCode, kExitUnreadable);
  // Each command that cannot open the file gives the system's reason.
  for (const char* command : {"verify", "inspect", "extract"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, dir_ / "missing.kbk"};
    if (std::string(command) == "extract") args.push_back(dir_ / "out.bak");
    const TProcessResult missing = RunTool(args);
    EXPECT_EQ(missing.exitCode, kExitUnreadable);
    // The message must name the path and the system's text for a missing file.
    EXPECT_NE(missing.err.find(dir_ / "missing.kbk" + ": cannot open: No such file or directory"),
              std::string::npos)
        << missing.err;
  }

  // None of the failures left a dump or a temporary behind.
  EXPECT_TRUE(
      Others(dir_, {"dump.bak", "a.kbk", "damaged.kbk", "short.kbk", "header.kbk", "foreign.kbk"})
          .empty());
}

TEST_F(KrtArchive, ExistingOutputSurvivesAFailedExtract) {
  ASSERT_EQ(Pack().exitCode, kExitOk);
  WriteFileBytes(dir_ / "out.bak", "previous");
  // A wrong password must leave an existing output untouched.
  EXPECT_EQ(RunTool({"extract", dir_ / "a.kbk", dir_ / "out.bak", "--password", "x"}).exitCode,
            kExitWrongPassword);
  EXPECT_EQ(ReadFileBytes(dir_ / "out.bak"), "previous");
  // A missing output folder gives kExitFailure, not kExitUnreadable, since the archive itself is
  // readable.
  EXPECT_EQ(RunTool({"extract", dir_ / "a.kbk", dir_ / "no/such/dir/out.bak"}).exitCode,
            kExitFailure);
}

TEST_F(KrtArchive, UsageErrors) {
  // Each argument list must end in kExitUsage with a message on stderr. The 70000 part is refused
  // here even though TextToVersion would accept it by keeping its low 16 bits.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"inspect"},
      {"extract", dir_ / "a.kbk"},
      {"verify", dir_ / "a.kbk", "--password"},
      {"verify", dir_ / "a.kbk", "--bogus"},
      {"pack", dir_ / "dump.bak", dir_ / "a.kbk"},
      {"pack", dir_ / "dump.bak", dir_ / "a.kbk", "--database", ""},
      {"pack", dir_ / "dump.bak", dir_ / "a.kbk", "--database", std::string(256, 'x')},
      {"pack", dir_ / "dump.bak", dir_ / "a.kbk", "--database", "d", "--kind", "oracle"},
      {"pack", dir_ / "dump.bak", dir_ / "a.kbk", "--database", "d", "--date", "yesterday"},
      {"pack", dir_ / "dump.bak", dir_ / "a.kbk", "--database", "d", "--db-version", "3.1.2"},
      {"pack", dir_ / "dump.bak", dir_ / "a.kbk", "--database", "d", "--db-version", "1.2.3.70000"},
      {"pack", dir_ / "dump.bak", dir_ / "a.kbk", "--database", "d", "--password", "p"},
      {"verify", dir_ / "a.kbk", "--password=p", "--password", "q"},
      {"verify", dir_ / "a.kbk", "--quiet=yes"},
  };
  for (const auto& args : cases) {
    TProcessResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, kExitUsage) << (args.empty() ? "" : args[0]) << " " << args.size();
    EXPECT_FALSE(r.err.empty());
  }
  // No usage case may have started packing.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.kbk"));

  TProcessResult help = RunTool({"--help"});
  EXPECT_EQ(help.exitCode, kExitOk);
  // Help goes to stdout with a success code.
  EXPECT_NE(help.out.find("krt-archive pack DUMP ARCHIVE --database NAME"), std::string::npos);
}

TEST_F(KrtArchive, InspectKeepsOneLinePerKey) {
  ASSERT_EQ(RunTool({"pack", dir_ / "dump.bak", dir_ / "a.kbk", "--database", "two\nlines",
                     "--kind", "access"})
                .exitCode,
            kExitOk);
  TProcessResult i = RunTool({"inspect", dir_ / "a.kbk"});
  ASSERT_EQ(i.exitCode, kExitOk);
  EXPECT_NE(i.out.find("kind: access\n"), std::string::npos);
  // The newline in the name comes out as ?, so each key stays on one line. Without --db-version,
  // base_version falls back to 255.3.0.0.
  EXPECT_NE(i.out.find("database: two?lines\n"), std::string::npos);
  EXPECT_NE(i.out.find("base_version: 255.3.0.0\n"), std::string::npos);
}

TEST_F(KrtArchive, PackOfAMissingDumpLeavesNoArchive) {
  // A missing dump is unreadable input, and neither an archive nor a temporary may be left.
  EXPECT_EQ(RunTool({"pack", dir_ / "none.bak", dir_ / "a.kbk", "--database", "d"}).exitCode,
            kExitUnreadable);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.kbk"));
  EXPECT_TRUE(Others(dir_, {"dump.bak"}).empty());
}

// Outputs that exist and are no regular file: renaming over one would put the company's data
// in place of a device (for root, system-wide), a FIFO or a folder.
TEST_F(KrtArchive, OutputThatIsNoRegularFileIsRefusedBeforeWriting) {
  ASSERT_EQ(Pack().exitCode, kExitOk);
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ / "folder");
  // The last two targets are links, so the check must look at what the output path resolves to.
  std::filesystem::create_symlink("/dev/null", dir_ / "device");
  std::filesystem::create_symlink(dir_ / "fifo", dir_ / "to-fifo");
  for (const char* target : {"fifo", "folder", "device", "to-fifo"}) {
    SCOPED_TRACE(target);
    TProcessResult x = RunTool({"extract", dir_ / "a.kbk", dir_ / target});
    EXPECT_EQ(x.exitCode, kExitFailure);
    EXPECT_NE(x.err.find("not a regular file"), std::string::npos) << x.err;
    TProcessResult p = RunTool({"pack", dir_ / "dump.bak", dir_ / target, "--database", "d"});
    EXPECT_EQ(p.exitCode, kExitFailure);
    EXPECT_NE(p.err.find("not a regular file"), std::string::npos) << p.err;
  }
  // After both commands, each target must be exactly as before: the FIFO still a FIFO, the folder
  // empty, and both links unchanged.
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "fifo"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "folder"));
  EXPECT_EQ(std::filesystem::read_symlink(dir_ / "device"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(dir_ / "to-fifo"), dir_ / "fifo");
  EXPECT_TRUE(Others(dir_, {"dump.bak", "a.kbk", "fifo", "folder", "device", "to-fifo"}).empty());
}

// A FIFO without a writer, or an endless device, as the input: refused at once.
TEST_F(KrtArchive, InputThatIsNoRegularFileIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir_ / "fifo", dir_ / "to-fifo");
  // /dev/zero never ends, and nothing writes to the FIFO. The input must be refused before any
  // read, or RunTool's time limit ends the run. Input problems give kExitUnreadable, while output
  // problems give kExitFailure.
  for (const std::string& input : {dir_ / "fifo", dir_ / "to-fifo", std::string("/dev/zero")}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(RunTool({"inspect", input}).exitCode, kExitUnreadable);
    EXPECT_EQ(RunTool({"verify", input}).exitCode, kExitUnreadable);
    EXPECT_EQ(RunTool({"extract", input, dir_ / "out.bak"}).exitCode, kExitUnreadable);
    TProcessResult p = RunTool({"pack", input, dir_ / "a.kbk", "--database", "d"});
    EXPECT_EQ(p.exitCode, kExitUnreadable);
    EXPECT_NE(p.err.find("not a regular file"), std::string::npos) << p.err;
  }
  EXPECT_TRUE(Others(dir_, {"dump.bak", "fifo", "to-fifo"}).empty());
}

// The extracted dump is the database in the clear; the archive is encrypted and gets the
// user's usual mode.
TEST_F(KrtArchive, ExtractedDumpIsTheOwnersOnly) {
  // Umask 022 gives 0644 for a file made with the usual default mode. The old mask is put back at
  // the end, since EXPECT failures do not return early.
  const mode_t old = umask(022);
  auto modeOf = [](const std::string& path) {
    // A failed stat gives 0, so a missing file fails every mode comparison.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  };
  EXPECT_EQ(Pack().exitCode, kExitOk);
  EXPECT_EQ(modeOf(dir_ / "a.kbk"), 0644u);
  EXPECT_EQ(RunTool({"extract", dir_ / "a.kbk", dir_ / "new.bak"}).exitCode, kExitOk);
  EXPECT_EQ(modeOf(dir_ / "new.bak"), 0600u);
  WriteFileBytes(dir_ / "old.bak", "readable by all");
  chmod((dir_ / "old.bak").c_str(), 0644);
  EXPECT_EQ(RunTool({"extract", dir_ / "a.kbk", dir_ / "old.bak"}).exitCode, kExitOk);
  // An existing output also ends up at 0600, not at its old 0644, and holds the new dump.
  EXPECT_EQ(modeOf(dir_ / "old.bak"), 0600u);
  EXPECT_EQ(ReadFileBytes(dir_ / "old.bak"), dump_);
  umask(old);
}

}  // namespace

// A password is gone from the command line the process list shows as soon as it is read, in
// either spelling; the parsed value keeps it.
TEST(ParseArgs, WipesTheTextOfASecretOption) {
  // Only --password has the third field set, and only its text is expected to be wiped.
  const std::vector<TOptionSpec> specs = {{"--password", true, true}, {"--database", true}};
  for (const bool inlineForm : {false, true}) {
    std::vector<std::string> texts = {"krt-archive", "verify", "a.kbk", "--database", "db"};
    if (inlineForm)
      texts.push_back("--password=s3cret");
    else
      texts.insert(texts.end(), {"--password", "s3cret"});
    std::vector<char*> argv;
    // argv points into the strings' own buffers, which are not reallocated after this. Whatever
    // ParseArgs overwrites through argv shows up in texts.
    for (std::string& t : texts) argv.push_back(t.data());
    const TParsedArgs parsed = ParseArgs(static_cast<int>(argv.size()), argv.data(), 1, specs);
    EXPECT_EQ(parsed.Value("--password"), "s3cret") << inlineForm;
    EXPECT_EQ(parsed.Value("--database"), "db");
    // Every argument must have lost the secret, while the parsed value above still holds it, so
    // ParseArgs must copy the value before wiping.
    for (const std::string& t : texts) EXPECT_EQ(t.find("s3cret"), std::string::npos) << t;
  }
}
