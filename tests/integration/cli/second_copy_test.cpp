// backup --copy-to: a second copy of every archive in a folder and at rclone remotes (a local
// remote, and a WebDAV server rclone serves on loopback), checked, kept and watched; faults
// made with real parts: a server stopped, a full file system, a read-only folder, a wrong
// password, a place that hands back other bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <thread>

#include "cli/base/json_text.h"
#include "cli_process.h"

namespace {

std::vector<std::string> KrtArchives(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& n : Names(dir))
    if (n.size() == 26 && n.rfind("bck", 0) == 0 && EndsWith(n, ".kbk")) out.push_back(n);
  return out;
}

// Names of temporaries a copy may leave: "<name>.part-<random>".
std::vector<std::string> Partials(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& n : Names(dir))
    if (n.find(".part-") != std::string::npos) out.push_back(n);
  return out;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string RcloneObscure(const std::string& password) {
  TProcessResult r = RunProcess({"rclone", "obscure", password});
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A password nobody guesses, for one server.
std::string GeneratedPassword() {
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string out;
  const char* letters = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  for (int i = 0; i < 20; ++i) out += letters[static_cast<unsigned char>(random.get()) % 57];
  return out;
}

// `rclone serve webdav` on loopback with a password, on a port the system chose, serving a
// folder; stopped when it goes.
class TWebDavServer {
 public:
  TWebDavServer(const std::string& folder, const std::string& logFile)
      : password_(GeneratedPassword()), log_(logFile) {
    Start(folder, "127.0.0.1:0");
  }
  // Started again on the same port, as a server back after an outage.
  void Restart(const std::string& folder) {
    Stop();
    Start(folder, "127.0.0.1:" + std::to_string(port_));
  }
  void Stop() {
    if (!process_) return;
    kill(process_->Pid(), SIGKILL);
    process_->Wait();
    process_.reset();
  }
  int Port() const { return port_; }
  const std::string& Password() const { return password_; }

 private:
  void Start(const std::string& folder, const std::string& address) {
    fs::remove(log_);
    process_ = std::make_unique<TProcess>(std::vector<std::string>{
        "rclone", "serve", "webdav", folder, "--addr", address, "--user", "krt", "--pass",
        password_, "--log-file", log_, "--config", "/dev/null"});
    const std::regex started(R"(started on \[?https?://127\.0\.0\.1:(\d+)/)");
    std::smatch m;
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::string text = ReadFileBytes(log_);
          if (!std::regex_search(text, m, started)) return false;
          port_ = std::stoi(m[1]);
          return true;
        },
        std::chrono::seconds(30)))
        << ReadFileBytes(log_);
  }

  std::string password_, log_;
  int port_ = 0;
  std::unique_ptr<TProcess> process_;
};

class SecondCopyTest : public TServerCommandsTest {
 protected:
  void SetUp() override {
    TServerCommandsTest::SetUp();
    if (RunProcess({"rclone", "version"}).exitCode != 0) GTEST_SKIP() << "rclone is missing";
    far = root / "far";
    remoteFolder = root / "remote";
    fs::create_directories(far);
    fs::create_directories(remoteFolder);
    WriteConfig("");
  }
  // The administrator's own rclone configuration: a local remote "near" over remoteFolder,
  // plus extra sections.
  void WriteConfig(const std::string& extra) {
    WriteFileBytes(root / "rclone.conf", "[disk]\ntype = local\n\n" + extra);
  }
  std::vector<std::string> Env(std::vector<std::string> more = {}) const {
    more.insert(more.begin(),
                {"RCLONE_CONFIG=" + root / "rclone.conf", "RCLONE_RETRIES=1",
                 "RCLONE_LOW_LEVEL_RETRIES=1", "RCLONE_CONTIMEOUT=5s", "RCLONE_TIMEOUT=10s"});
    return more;
  }
  void AddWebDav(const std::string& name, int port, const std::string& password) {
    WriteConfig("[" + name + "]\ntype = webdav\nurl = http://127.0.0.1:" + std::to_string(port) +
                "/\nvendor = other\nuser = krt\npass = " + RcloneObscure(password) + "\n");
  }
  TProcessResult Backup(std::vector<std::string> extra, std::vector<std::string> env = {}) {
    return BackupWith(extra, Env(std::move(env)));
  }

  // The tool run with args in a mount namespace of its own, after mountCommand (exit 97 when it
  // fails); what far holds afterwards is written to listing.
  TProcessResult RunAfterMountingFar(const std::string& mountCommand,
                                     const std::vector<std::string>& args,
                                     const std::string& listing) const {
    std::string command = mountCommand + " || exit 97; \"$0\"";
    for (size_t i = 1; i <= args.size(); ++i) command += " \"${" + std::to_string(i) + "}\"";
    command += "; rc=$?; ls -A " + far + " > " + listing + "; exit $rc";
    std::vector<std::string> shArgs = {"unshare", "-m", "--propagation", "private",
                                       "sh",      "-c", command,         tool->Binary()};
    shArgs.insert(shArgs.end(), args.begin(), args.end());
    return TProcess(shArgs, ToolOptions(root.Path(), Env())).Wait();
  }
  // Makes vindle's backup a few MiB that do not compress, so a copy takes a while.
  void GrowDatabase() {
    std::string file;
    for (const auto& n : FolderNames(standin->DataDir()))
      if (EndsWith(n, "-vindle.sqlite")) file = standin->DataDir() + "/" + n;
    ASSERT_FALSE(file.empty());
    const auto r =
        RunProcess({"python3", "-c",
                    "import os, sqlite3, sys\n"
                    "c = sqlite3.connect(sys.argv[1])\n"
                    "c.execute('CREATE TABLE krt_padding (b BLOB)')\n"
                    "c.execute('INSERT INTO krt_padding VALUES (?)', (os.urandom(3 << 20),))\n"
                    "c.commit()\n",
                    file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // A program named rclone, first on the PATH, that hands back what the remote holds with its
  // last byte changed: a place that does not keep what it was given.
  std::string ChangingRcloneOnPath() {
    const std::string bin = root / "bin";
    fs::create_directories(bin);
    WriteFileBytes(bin + "/rclone",
                   "#!/bin/sh\n"
                   "if [ \"$1\" = cat ]; then\n"
                   "  " +
                       RealRclone() +
                       " \"$@\" | python3 -c 'import sys; d = sys.stdin.buffer.read(); "
                       "sys.stdout.buffer.write(d[:-1] + bytes([d[-1] ^ 1]) if d else d)'\n"
                       "  exit 0\n"
                       "fi\n"
                       "exec " +
                       RealRclone() + " \"$@\"\n");
    fs::permissions(bin + "/rclone", fs::perms::owner_all);
    return "PATH=" + bin + ":" + std::getenv("PATH");
  }
  static std::string RealRclone() {
    std::string path = RunShell("command -v rclone").out;
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
  }

  std::string far, remoteFolder;
};

// Two places, three nights with --keep 2: both hold exactly what the archive folder holds, byte
// for byte; the record, --json and the metrics say so per place.
TEST_F(SecondCopyTest, EveryArchiveReachesAFolderAndARemoteWholeAndIsKeptAlike) {
  const std::string remote = "rclone:disk:" + remoteFolder + "/vindle";
  const std::string metrics = root / "krt.prom";
  for (int night = 0; night < 3; ++night) {
    const auto r = Backup({"--copy-to", far, "--copy-to", remote, "--keep", "2", "--verify",
                           "--metrics-file", metrics});
    ASSERT_EQ(r.exitCode, kExitOk) << r.err << r.out;
    EXPECT_NE(r.out.find("copy to " + far + " 1 copied"), std::string::npos) << r.out;
  }
  const auto kept = KrtArchives(archive);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(KrtArchives(far), kept);
  EXPECT_EQ(KrtArchives(remoteFolder + "/vindle"), kept);
  for (const auto& name : kept) {
    EXPECT_EQ(ReadFileBytes(far + "/" + name), ReadFileBytes(archive + "/" + name));
    EXPECT_EQ(ReadFileBytes(remoteFolder + "/vindle/" + name), ReadFileBytes(archive + "/" + name));
  }
  EXPECT_TRUE(Partials(far).empty());
  EXPECT_TRUE(Partials(remoteFolder + "/vindle").empty());

  const std::string prom = ReadFileBytes(metrics);
  for (const auto& place : {far, remote}) {
    EXPECT_NE(prom.find("krt_archive_copy_success{command=\"backup\",database=\"vindle\",dest=\"" +
                        place + "\"} 1"),
              std::string::npos)
        << prom;
    EXPECT_NE(prom.find("krt_archive_copy_missing_archives{command=\"backup\",database=\"vindle\","
                        "dest=\"" +
                        place + "\"} 0"),
              std::string::npos)
        << prom;
  }
  const auto json = Backup({"--copy-to", far, "--keep", "2", "--json"});
  ASSERT_EQ(json.exitCode, kExitOk) << json.err;
  const auto fields = ParseJsonObject(json.out.substr(0, json.out.find('\n')));
  ASSERT_TRUE(fields) << json.out;
  const std::string copies = fields->at("copies").text;
  EXPECT_NE(copies.find(R"("place":")" + far + R"(","outcome":"success")"), std::string::npos)
      << copies;
  EXPECT_NE(copies.find(R"("retention_removed":[")"), std::string::npos) << copies;
}

// A copy that fails, whatever the cause, leaves the archive here whole, leaves nothing of its own
// at the place, ends with its own exit code after the archive is safe, and names the cause.
TEST_F(SecondCopyTest, AFailedCopyKeepsTheArchiveLeavesNoPartAndSaysWhy) {
  TWebDavServer server(remoteFolder, root / "webdav.log");
  AddWebDav("dav", server.Port(), server.Password() + "-wrong");
  struct TCase {
    const char* name;
    std::string place;
    std::vector<std::string> env;
    std::string cause;
  };
  const std::vector<TCase> cases = {
      {"wrong password", "rclone:dav:vindle", {}, "401 Unauthorized"},
      {"unknown remote", "rclone:nosuch:vindle", {}, "nosuch"},
      {"remote that changes bytes",
       "rclone:disk:" + remoteFolder + "/changed",
       {ChangingRcloneOnPath()},
       "does not match the archive"},
      {"folder that changes bytes", far, ReadFaults({"KRT_BAD_READ_PREFIX=" + far + "/"}),
       "does not match the archive"},
      {"missing folder", root / "nowhere", {}, "cannot read the folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = KrtArchives(archive).size();
    const auto r = Backup({"--copy-to", c.place, "--verify"}, c.env);
    EXPECT_EQ(r.exitCode, kExitCopyFailed) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the archive in the archive folder is kept"), std::string::npos) << r.err;
    ASSERT_EQ(KrtArchives(archive).size(), before + 1) << "the archive stays";
    EXPECT_TRUE(KrtArchives(far).empty());
    EXPECT_TRUE(Partials(far).empty()) << Names(far).size();
    if (fs::exists(remoteFolder + "/changed")) {
      EXPECT_TRUE(KrtArchives(remoteFolder + "/changed").empty());
      EXPECT_TRUE(Partials(remoteFolder + "/changed").empty());
    }
    // The archive made is the one the summary names, and it reads.
    const std::string made = archive + "/" + KrtArchives(archive).back();
    EXPECT_EQ(Run({"verify", made}).exitCode, kExitOk);
  }
}

// A place that is full or refuses writes (each its own small file system, mounted for the run
// alone).
TEST_F(SecondCopyTest, AFullOrReadOnlyFolderFailsTheCopyOnly) {
  GrowDatabase();
  struct TCase {
    const char* name;
    std::string mount;
    std::string cause;
  };
  const std::vector<TCase> cases = {
      {"full", "mount -t tmpfs -o size=512k krt-full " + far, "No space left on device"},
      {"read-only",
       "mount --bind " + far + " " + far + " && mount -o remount,bind,ro " + far + " " + far,
       "Read-only file system"},
  };
  auto args = BackupArgs();
  args.insert(args.end(), {"--copy-to", far});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string listing = root / "listing";
    const auto before = KrtArchives(archive).size();
    const auto r = RunAfterMountingFar(c.mount, args, listing);
    if (r.exitCode == 97) GTEST_SKIP() << "cannot mount a file system here: " << r.err;
    EXPECT_EQ(r.exitCode, kExitCopyFailed) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_EQ(KrtArchives(archive).size(), before + 1);
    EXPECT_EQ(ReadFileBytes(listing), "") << "nothing left at the place";
  }
}

// A server stopped while the copy goes over the wire: the run fails with the copy's code once the
// archive is safe, and the next run, the server back, copies both archives.
TEST_F(SecondCopyTest, AServerStoppedMidCopyIsFilledOnTheNextRun) {
  GrowDatabase();
  TWebDavServer server(remoteFolder, root / "webdav.log");
  AddWebDav("dav", server.Port(), server.Password());
  const std::vector<std::string> copy = {"--copy-to", "rclone:dav:vindle"};
  {
    auto args = BackupArgs();
    args.insert(args.end(), copy.begin(), copy.end());
    TProcess slow = Start(args, Env({"RCLONE_BWLIMIT=256k"}));
    // The upload has begun once the place's folder is made.
    ASSERT_TRUE(
        WaitFor([&] { return fs::exists(remoteFolder + "/vindle"); }, std::chrono::seconds(60)));
    server.Stop();
    const auto r = slow.Wait();
    EXPECT_EQ(r.exitCode, kExitCopyFailed) << r.err;
    EXPECT_NE(r.err.find("the copy to rclone:dav:vindle failed"), std::string::npos) << r.err;
  }
  ASSERT_EQ(KrtArchives(archive).size(), 1u);
  EXPECT_TRUE(KrtArchives(remoteFolder + "/vindle").empty());

  server.Restart(remoteFolder);
  const auto next = Backup(copy);
  ASSERT_EQ(next.exitCode, kExitOk) << next.err;
  EXPECT_NE(next.out.find("2 copied"), std::string::npos) << next.out;
  const auto kept = KrtArchives(archive);
  ASSERT_EQ(KrtArchives(remoteFolder + "/vindle"), kept);
  for (const auto& name : kept)
    EXPECT_EQ(ReadFileBytes(remoteFolder + "/vindle/" + name), ReadFileBytes(archive + "/" + name));
}

// A stop while the copy is written: the archive made stays, the unfinished copy goes, the run ends
// by the signal and says what it kept.
TEST_F(SecondCopyTest, AStopDuringACopyKeepsTheArchiveAndRemovesTheUnfinishedCopy) {
  GrowDatabase();
  auto args = BackupArgs();
  args.insert(args.end(), {"--copy-to", far});
  TProcess running = Start(args, Env(SlowReads(".kbk", 5)));
  ASSERT_TRUE(WaitFor([&] { return !Partials(far).empty(); }, std::chrono::seconds(120)));
  kill(running.Pid(), SIGTERM);
  const auto r = running.Wait();
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_NE(r.err.find("was kept; the copy to " + far + " that was not finished was removed"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(KrtArchives(archive).size(), 1u);
  EXPECT_EQ(Names(far), std::vector<std::string>{});
  EXPECT_EQ(Run({"verify", archive + "/" + KrtArchives(archive).at(0)}).exitCode, kExitOk);
}

// What a run killed hard left at a place (an unfinished copy under its temporary name) goes with
// the next run that copies there, at a folder and at a remote alike; a file that only looks like
// one stays.
TEST_F(SecondCopyTest, TheNextRunRemovesUnfinishedCopiesAndNothingThatLooksLikeOne) {
  const std::string remote = "rclone:disk:" + remoteFolder + "/vindle";
  ASSERT_EQ(Backup({"--copy-to", far, "--copy-to", remote}).exitCode, kExitOk);
  const std::string made = KrtArchives(archive).at(0);
  const std::string left = made + ".part-Q7x2Lm0a";
  const std::vector<std::string> lookAlikes = {
      made + ".part",                              // a browser's or a user's
      "x.kbk.part",                                //
      made + ".part-Q7x2Lm0",                      // a tail too short
      made + ".part-Q7x2Lm0ab",                    // too long
      made + ".part-Q7x2-m0a",                     // not letters and digits only
      "bck2001-01-01_00_00_00.kbk.part-Q7x2Lm0a",  // of no archive of the folder
      "notes.txt.part-Q7x2Lm0a",
  };
  for (const auto& dir : {far, remoteFolder + "/vindle"}) {
    WriteFileBytes(dir + "/" + left, "half a copy");
    for (const auto& name : lookAlikes) WriteFileBytes(dir + "/" + name, "the user's");
  }
  const auto r = Backup({"--copy-to", far, "--copy-to", remote});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err << r.out;
  for (const auto& place : {far, remote})
    EXPECT_NE(r.out.find("copy to " + place + " (removed what earlier runs left: " + left + ")"),
              std::string::npos)
        << r.out;
  for (const auto& dir : {far, remoteFolder + "/vindle"}) {
    SCOPED_TRACE(dir);
    EXPECT_FALSE(fs::exists(dir + "/" + left));
    for (const auto& name : lookAlikes)
      EXPECT_EQ(ReadFileBytes(dir + "/" + name), "the user's") << name;
    EXPECT_EQ(KrtArchives(dir), KrtArchives(archive));
  }
}

// A place keeps by its own rules only the backup's own archives of the database backed up: never
// another database's, a renamed archive or another file, and never an archive the archive folder
// lost while its rules still keep it.
TEST_F(SecondCopyTest, RetentionAtAPlaceTouchesOnlyItsOwnAndNeverTheOnlyCopy) {
  WriteFileBytes(root / "packed.bak", "TAPE not really a backup");
  ASSERT_EQ(Run({"pack", root / "packed.bak", far + "/bck2001-01-01_00_00_00.kbk", "--database",
                 "vindle_Sud", "--date", "2001-01-01 00:00:00"})
                .exitCode,
            kExitOk);
  ASSERT_EQ(Run({"pack", root / "packed.bak", far + "/manual-before-upgrade.kbk", "--database",
                 "vindle", "--date", "2001-01-01 00:00:00"})
                .exitCode,
            kExitOk);
  WriteFileBytes(far + "/notes.txt", "kept by hand");
  const std::vector<std::string> others = {"bck2001-01-01_00_00_00.kbk",
                                           "manual-before-upgrade.kbk", "notes.txt"};
  std::vector<std::string> made;
  for (int night = 0; night < 4; ++night) {
    ASSERT_EQ(Backup({"--keep", "3", "--copy-to", far, "--copy-keep", "2"}).exitCode, kExitOk);
    for (const auto& n : KrtArchives(archive))
      if (std::find(made.begin(), made.end(), n) == made.end()) made.push_back(n);
  }
  // Another database backed up into the same folder and place.
  auto nordArgs = BackupArgs("vindle_Nord");
  nordArgs.insert(nordArgs.end(), {"--keep", "1", "--copy-to", far, "--copy-keep", "1"});
  ASSERT_EQ(Run(nordArgs, Env()).exitCode, kExitOk);
  std::string nordArchive;
  for (const auto& n : KrtArchives(archive))
    if (std::find(made.begin(), made.end(), n) == made.end()) nordArchive = n;

  // The folder loses the third archive of vindle, which its rules (--keep 3) still keep.
  ASSERT_EQ(made.size(), 4u);
  fs::remove(archive + "/" + made[2]);
  const auto r = Backup({"--keep", "3", "--copy-to", far, "--copy-keep", "1"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_NE(r.err.find(made[2] + " is kept at " + far + ": it is the only copy left"),
            std::string::npos)
      << r.err;
  const std::string newest = KrtArchives(archive).back();
  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {made[2], newest, nordArchive});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(far), expected);
}

// The server's disk is gone: the archives restore from either place, into a database equal byte
// for byte to the one the archive folder's copy gives, and a remote's download goes again.
TEST_F(SecondCopyTest, RestoresAndTestRestoresComeFromAFolderOrARemote) {
  const std::string remote = "rclone:disk:" + remoteFolder + "/vindle";
  ASSERT_EQ(Backup({"--copy-to", far, "--copy-to", remote}).exitCode, kExitOk);
  const std::string name = KrtArchives(archive).at(0);
  const auto restoreAs = [&](const std::string& database, std::vector<std::string> from) {
    std::vector<std::string> args = {"restore", name,     "--server",      standin->ServerText(),
                                     "--as",    database, "--work-folder", work};
    args.insert(args.end(), from.begin(), from.end());
    if (from.empty()) args[1] = archive + "/" + name;
    return Run(args, Env());
  };
  ASSERT_EQ(restoreAs("vindle_near", {}).exitCode, kExitOk);
  fs::remove_all(archive);

  for (const auto& place : {far, remote}) {
    SCOPED_TRACE(place);
    const auto test = Run({"test-restore", name, "--from", place, "--server", standin->ServerText(),
                           "--work-folder", work},
                          Env());
    EXPECT_EQ(test.exitCode, kExitOk) << test.err;
  }
  const auto r = restoreAs("vindle_far", {"--from", remote});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(r.out.rfind("restore: " + remote + "/" + name + " restored into", 0), 0u) << r.out;
  std::string nearFile, farFile;
  for (const auto& n : FolderNames(standin->DataDir())) {
    if (EndsWith(n, "-vindle_near.sqlite")) nearFile = standin->DataDir() + "/" + n;
    if (EndsWith(n, "-vindle_far.sqlite")) farFile = standin->DataDir() + "/" + n;
  }
  ASSERT_FALSE(nearFile.empty());
  ASSERT_FALSE(farFile.empty());
  EXPECT_EQ(ReadFileBytes(farFile), ReadFileBytes(nearFile));
  for (const auto& n : Names(work))
    EXPECT_EQ(n.find(".download-"), std::string::npos) << n << " left in the working folder";

  const auto needsWork =
      Run({"restore", name, "--from", remote, "--server", standin->ServerText()}, Env());
  EXPECT_EQ(needsWork.exitCode, kExitUsage) << needsWork.err;
  const auto missing = Run({"test-restore", "bck2001-01-01_00_00_00.kbk", "--from", remote,
                            "--server", standin->ServerText(), "--work-folder", work},
                           Env());
  EXPECT_EQ(missing.exitCode, kExitUnreadable) << missing.err;
}

// A download a restore killed hard left in the working folder goes with the next run there; a
// download another run still holds (locked), and a file that only looks like one, stay.
TEST_F(SecondCopyTest, TheNextRunRemovesADownloadAKilledRestoreLeftAndNoneInUse) {
  const std::string remote = "rclone:disk:" + remoteFolder + "/vindle";
  ASSERT_EQ(Backup({"--copy-to", remote}).exitCode, kExitOk);
  const std::string name = KrtArchives(archive).at(0);
  const std::string left = name + ".download-Zk3p9QaB", inUse = name + ".download-InUse123";
  const std::vector<std::string> lookAlikes = {
      name + ".download",          name + ".download-Zk3p9Qa", name + ".download-Zk3p9QaB1",
      name + ".download-Zk3p9Q!B", "notes.txt.download",
  };
  for (const auto& n : lookAlikes) WriteFileBytes(work + "/" + n, "the user's");
  WriteFileBytes(work + "/" + left, "half a download");
  WriteFileBytes(work + "/" + inUse, "another run's download");
  TProcess holder({"flock", work + "/" + inUse, "sleep", "600"});
  ASSERT_TRUE(WaitFor(
      [&] {
        return RunProcess({"flock", "-n", work + "/" + inUse, "true"}).exitCode != 0;
      },
      std::chrono::seconds(30)));

  const auto r = Run({"restore", name, "--from", remote, "--server", standin->ServerText(), "--as",
                      "vindle_far", "--work-folder", work},
                     Env());
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_NE(r.out.find("removed what earlier runs left: " + work + "/" + left), std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(work + "/" + left));
  EXPECT_EQ(ReadFileBytes(work + "/" + inUse), "another run's download");
  for (const auto& n : lookAlikes) EXPECT_EQ(ReadFileBytes(work + "/" + n), "the user's") << n;
  kill(holder.Pid(), SIGKILL);
  holder.Wait();
}

// A month of nights on a clock made to run from tomorrow (libfaketime), each night's backup
// copied to a folder and to a WebDAV server that is down for two nights: each place holds
// exactly what --keep says, the missed nights come on the next run, status flags the two
// nights and then clears, and every copy is the archive byte for byte.
TEST_F(SecondCopyTest, AMonthOfNightsWithTwoNightsOfARemoteDown) {
  if (RunShell("command -v faketime").exitCode != 0) GTEST_SKIP() << "faketime is missing";
  TWebDavServer server(remoteFolder, root / "webdav.log");
  AddWebDav("dav", server.Port(), server.Password());
  const std::string remote = "rclone:dav:vindle";
  const std::time_t first = TomorrowAtHalfPastTwo();
  // The tool at a moment of the simulated month.
  const auto at = [&](std::time_t moment, std::vector<std::string> args) {
    const std::string text = FakeTimeText(moment);
    args.insert(args.begin(), {"faketime", "-f", text, tool->Binary()});
    return TProcess(args, ToolOptions(root.Path(), Env({"FAKETIME_DONT_FAKE_MONOTONIC=1",
                                                        "ASAN_OPTIONS=verify_asan_link_order=0"})))
        .Wait();
  };
  const std::vector<std::string> status = {"status", "--archive-folder", archive, "--max-age",
                                           "26"};
  // The missed nights fall in the last week, so the end shows them filled.
  const int nights = 30, downFrom = 24, downTo = 25;
  for (int night = 0; night < nights; ++night) {
    SCOPED_TRACE(night);
    const std::time_t when = first + night * 24 * 3600;
    const bool down = night >= downFrom && night <= downTo;
    if (night == downFrom) server.Stop();
    if (night == downTo + 1) server.Restart(remoteFolder);
    auto args = BackupArgs();
    args.insert(args.end(),
                {"--verify", "--keep", "7", "--copy-to", far, "--copy-to", remote, "--quiet"});
    const auto r = at(when, args);
    ASSERT_EQ(r.exitCode, down ? kExitCopyFailed : kExitOk) << r.err << r.out;
    if (night == downTo + 1) {
      EXPECT_NE(r.out.find("copy to " + remote + " 3 copied"), std::string::npos) << r.out;
    }
    const auto check = at(when + 3600, status);
    if (down) {
      EXPECT_EQ(check.exitCode, kExitLastRunFailed) << check.out;
      EXPECT_NE(check.out.find("the copy to " + remote + " failed"), std::string::npos)
          << check.out;
    } else {
      EXPECT_EQ(check.exitCode, kExitOk) << check.out << check.err;
    }
    if (night == downTo) {
      EXPECT_NE(check.out.find("copy at " + remote + ": cannot be looked at"), std::string::npos)
          << check.out;
      EXPECT_NE(check.out.find("copy at " + far + ": newest"), std::string::npos) << check.out;
    }
  }
  const auto kept = KrtArchives(archive);
  ASSERT_EQ(kept.size(), 7u);
  EXPECT_EQ(KrtArchives(far), kept);
  EXPECT_EQ(KrtArchives(remoteFolder + "/vindle"), kept);
  for (const auto& name : kept) {
    EXPECT_EQ(ReadFileBytes(far + "/" + name), ReadFileBytes(archive + "/" + name));
    EXPECT_EQ(ReadFileBytes(remoteFolder + "/vindle/" + name), ReadFileBytes(archive + "/" + name));
  }
  EXPECT_TRUE(Partials(far).empty());
  // The last of the nights the remote missed, restored from there.
  const auto drill = Run({"test-restore", kept.at(downTo - (nights - 7)), "--from", remote,
                          "--server", standin->ServerText(), "--work-folder", work},
                         Env());
  EXPECT_EQ(drill.exitCode, kExitOk) << drill.err;
}

}  // namespace
