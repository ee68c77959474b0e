// Runs the krt-archive program as scripts do and checks its output, files and exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "archive_format.h"
#include "cipher.h"
#include "file_stream.h"
#include "test_support.h"

extern char** environ;

using testing_support::DumpLikeBytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

struct RunResult {
  int code = -1;
  std::string out, err;
};

RunResult RunTool(const TempDir& dir, std::vector<std::string> args) {
  const std::string outPath = dir / ".stdout", errPath = dir / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  args.insert(args.begin(), KRT_ARCHIVE_BIN);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  RunResult r;
  if (posix_spawn(&pid, KRT_ARCHIVE_BIN, &actions, nullptr, argv.data(), environ) == 0) {
    // No command may wait for anything: one still running after a minute hangs, and is ended.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return r;
}

// Files in the folder apart from the ones named.
std::vector<std::string> Others(const TempDir& dir, std::initializer_list<std::string> known) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
  }
  return out;
}

class KrtArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    dump_ = DumpLikeBytes(1024 * 1024 + 3, 11);
    WriteFile(dir_ / "dump.bak", dump_);
  }
  RunResult Pack(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"pack", dir_ / "dump.bak", dir_ / "a.kbk", "--database",
                                     "vindle_kowalski"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(dir_, args);
  }
  TempDir dir_;
  std::string dump_;
};

TEST_F(KrtArchive, PackInspectVerifyExtract) {
  RunResult p = Pack({"--db-version", "3.1.2.7", "--date", "2024-03-05 17:08:09"});
  ASSERT_EQ(p.code, 0) << p.err;

  RunResult i = RunTool(dir_, {"inspect", dir_ / "a.kbk"});
  ASSERT_EQ(i.code, 0) << i.err;
  EXPECT_EQ(i.out,
            "kind: sqlserver\nheader_version: 3\ndatabase: vindle_kowalski\ncompany: -\n"
            "date: 2024-03-05 17:08:09\napp_version: 255.3.0.0\nbase_version: 3.1.2.7\n");

  RunResult v = RunTool(dir_, {"verify", dir_ / "a.kbk"});
  EXPECT_EQ(v.code, 0) << v.err;
  RunResult v2 = RunTool(dir_, {"verify", dir_ / "a.kbk", "--password", "plumorbex"});
  EXPECT_EQ(v2.code, 0) << v2.err;

  RunResult x = RunTool(dir_, {"extract", dir_ / "a.kbk", dir_ / "out.bak"});
  ASSERT_EQ(x.code, 0) << x.err;
  EXPECT_EQ(ReadFile(dir_ / "out.bak"), dump_);
  EXPECT_TRUE(Others(dir_, {"dump.bak", "a.kbk", "out.bak"}).empty());
}

// The archive is laid out as the backup job writes it: decoded here stage by stage through
// temporary files, as the restore job does, and the payload inflated by plain zlib, as every
// earlier reader does.
TEST_F(KrtArchive, PackedArchiveDecodesStageByStage) {
  ASSERT_EQ(Pack({"--kind", "access"}).code, 0);
  TFileStream in(dir_ / "a.kbk", TFileStream::Mode::Read);
  TArchiveHeader h;
  ASSERT_TRUE(ReadHeaderStart(in, h) && ReadHeaderFields(in, h) && ReadHeaderPasswordBlock(in, h));
  EXPECT_EQ(h.kind, 'A');
  EXPECT_EQ(h.headerLength, 159u + 15 + 1);
  SetDeployment(testing_support::TestDeployment());
  auto password = MatchArchivePassword(h.passwordBlock, "plumorbex");
  ASSERT_TRUE(password);

  const uint64_t payload = *in.Size() - h.headerLength;
  {
    TFileStream enc(dir_ / "p.tmp.enc", TFileStream::Mode::Create);
    ASSERT_TRUE(CopyBytes(in, enc, payload));
  }
  {
    TFileStream enc(dir_ / "p.tmp.enc", TFileStream::Mode::Read);
    TFileStream tmp(dir_ / "p.tmp", TFileStream::Mode::Create);
    TCbcCipher cipher(DeriveArchiveKey(*password));
    ASSERT_TRUE(DecryptStream(cipher, enc, tmp, payload));
  }
  const std::string z = ReadFile(dir_ / "p.tmp");
  std::string dump(dump_.size() + 1, '\0');
  uLongf dumpLength = dump.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(dump.data()), &dumpLength,
                       reinterpret_cast<const Bytef*>(z.data()), z.size()),
            Z_OK);
  dump.resize(dumpLength);
  EXPECT_EQ(dump, dump_);
}

TEST_F(KrtArchive, WrongPasswordDamageAndForeignFilesHaveTheirOwnCodes) {
  ASSERT_EQ(Pack().code, 0);
  const std::string archive = ReadFile(dir_ / "a.kbk");

  RunResult wrong =
      RunTool(dir_, {"extract", dir_ / "a.kbk", dir_ / "out.bak", "--password", "nope"});
  EXPECT_EQ(wrong.code, 4);
  EXPECT_NE(wrong.err.find("password"), std::string::npos);

  std::string damaged = archive;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
  WriteFile(dir_ / "damaged.kbk", damaged);
  EXPECT_EQ(RunTool(dir_, {"verify", dir_ / "damaged.kbk"}).code, 5);
  EXPECT_EQ(RunTool(dir_, {"extract", dir_ / "damaged.kbk", dir_ / "out.bak"}).code, 5);

  WriteFile(dir_ / "short.kbk", archive.substr(0, archive.size() - 100));
  EXPECT_EQ(RunTool(dir_, {"extract", dir_ / "short.kbk", dir_ / "out.bak"}).code, 5);

  WriteFile(dir_ / "header.kbk", archive.substr(0, 100));
  EXPECT_EQ(RunTool(dir_, {"verify", dir_ / "header.kbk"}).code, 3);

  WriteFile(dir_ / "foreign.kbk", "PK\x03\x04" + std::string(300, '\x01'));
  EXPECT_EQ(RunTool(dir_, {"inspect", dir_ / "foreign.kbk"}).code, 3);
  EXPECT_EQ(RunTool(dir_, {"verify", dir_ / "foreign.kbk"}).code, 3);
  EXPECT_EQ(RunTool(dir_, {"verify", dir_ / "missing.kbk"}).code, 3);
  EXPECT_EQ(RunTool(dir_, {"inspect", dir_ / "missing.kbk"}).code, 3);

  // None of the failures left a dump or a temporary behind.
  EXPECT_TRUE(
      Others(dir_, {"dump.bak", "a.kbk", "damaged.kbk", "short.kbk", "header.kbk", "foreign.kbk"})
          .empty());
}

TEST_F(KrtArchive, ExistingOutputSurvivesAFailedExtract) {
  ASSERT_EQ(Pack().code, 0);
  WriteFile(dir_ / "out.bak", "previous");
  EXPECT_EQ(RunTool(dir_, {"extract", dir_ / "a.kbk", dir_ / "out.bak", "--password", "x"}).code,
            4);
  EXPECT_EQ(ReadFile(dir_ / "out.bak"), "previous");
  EXPECT_EQ(RunTool(dir_, {"extract", dir_ / "a.kbk", dir_ / "no/such/dir/out.bak"}).code, 1);
}

TEST_F(KrtArchive, UsageErrors) {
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
  };
  for (const auto& args : cases) {
    RunResult r = RunTool(dir_, args);
    EXPECT_EQ(r.code, 2) << (args.empty() ? "" : args[0]) << " " << args.size();
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.kbk"));

  RunResult help = RunTool(dir_, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("krt-archive pack DUMP ARCHIVE --database NAME"), std::string::npos);
}

TEST_F(KrtArchive, InspectKeepsOneLinePerKey) {
  ASSERT_EQ(RunTool(dir_, {"pack", dir_ / "dump.bak", dir_ / "a.kbk", "--database", "two\nlines",
                           "--kind", "access"})
                .code,
            0);
  RunResult i = RunTool(dir_, {"inspect", dir_ / "a.kbk"});
  ASSERT_EQ(i.code, 0);
  EXPECT_NE(i.out.find("kind: access\n"), std::string::npos);
  EXPECT_NE(i.out.find("database: two?lines\n"), std::string::npos);
  EXPECT_NE(i.out.find("base_version: 255.3.0.0\n"), std::string::npos);
}

TEST_F(KrtArchive, PackOfAMissingDumpLeavesNoArchive) {
  EXPECT_EQ(RunTool(dir_, {"pack", dir_ / "none.bak", dir_ / "a.kbk", "--database", "d"}).code, 3);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.kbk"));
  EXPECT_TRUE(Others(dir_, {"dump.bak"}).empty());
}

// Outputs that exist and are no regular file: renaming over one would put the company's data
// in place of a device (for root, system-wide), a FIFO or a folder.
TEST_F(KrtArchive, OutputThatIsNoRegularFileIsRefusedBeforeWriting) {
  ASSERT_EQ(Pack().code, 0);
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ / "folder");
  std::filesystem::create_symlink("/dev/null", dir_ / "device");
  std::filesystem::create_symlink(dir_ / "fifo", dir_ / "to-fifo");
  for (const char* target : {"fifo", "folder", "device", "to-fifo"}) {
    SCOPED_TRACE(target);
    RunResult x = RunTool(dir_, {"extract", dir_ / "a.kbk", dir_ / target});
    EXPECT_EQ(x.code, 1);
    EXPECT_NE(x.err.find("not a regular file"), std::string::npos) << x.err;
    RunResult p = RunTool(dir_, {"pack", dir_ / "dump.bak", dir_ / target, "--database", "d"});
    EXPECT_EQ(p.code, 1);
    EXPECT_NE(p.err.find("not a regular file"), std::string::npos) << p.err;
  }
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
  for (const std::string& input : {dir_ / "fifo", dir_ / "to-fifo", std::string("/dev/zero")}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(RunTool(dir_, {"inspect", input}).code, 3);
    EXPECT_EQ(RunTool(dir_, {"verify", input}).code, 3);
    EXPECT_EQ(RunTool(dir_, {"extract", input, dir_ / "out.bak"}).code, 3);
    RunResult p = RunTool(dir_, {"pack", input, dir_ / "a.kbk", "--database", "d"});
    EXPECT_EQ(p.code, 3);
    EXPECT_NE(p.err.find("not a regular file"), std::string::npos) << p.err;
  }
  EXPECT_TRUE(Others(dir_, {"dump.bak", "fifo", "to-fifo"}).empty());
}

// The extracted dump is the database in the clear; the archive is encrypted and gets the
// user's usual mode.
TEST_F(KrtArchive, ExtractedDumpIsTheOwnersOnly) {
  const mode_t old = umask(022);
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  };
  EXPECT_EQ(Pack().code, 0);
  EXPECT_EQ(modeOf(dir_ / "a.kbk"), 0644u);
  EXPECT_EQ(RunTool(dir_, {"extract", dir_ / "a.kbk", dir_ / "new.bak"}).code, 0);
  EXPECT_EQ(modeOf(dir_ / "new.bak"), 0600u);
  WriteFile(dir_ / "old.bak", "readable by all");
  chmod((dir_ / "old.bak").c_str(), 0644);
  EXPECT_EQ(RunTool(dir_, {"extract", dir_ / "a.kbk", dir_ / "old.bak"}).code, 0);
  EXPECT_EQ(modeOf(dir_ / "old.bak"), 0600u);
  EXPECT_EQ(ReadFile(dir_ / "old.bak"), dump_);
  umask(old);
}

}  // namespace
