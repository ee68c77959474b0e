// What tells an administrator that backups stopped: the run record, `status`, --json and the
// metrics file, seen as a monitoring system sees them: through the processes' outputs and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "cli/base/json_text.h"
#include "cli_process.h"

namespace {

// Every line of a text.
std::vector<std::string> Lines(const std::string& text) {
  // Splits on newlines. An empty text gives no lines, and a final newline adds no empty last line
  // because start then equals the size: "a\nb\n" gives {"a", "b"}, while "a\n\nb" keeps the empty
  // middle line.
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    // With no newline left, end is npos, so end - start wraps to a huge length and substr takes
    // the rest of the text: "ab" gives {"ab"}.
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    // The last piece had no newline after it, so there is nothing more to read.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// stdout of a --json run: exactly one object on one line.
TJsonFields OneObject(const TProcessResult& r) {
  const auto lines = Lines(r.out);
  // A run that printed a summary or any other line besides its JSON object fails here.
  EXPECT_EQ(lines.size(), 1u) << r.out;
  // Empty output returns no fields, so later lookups give "<missing>" instead of reading past the
  // end.
  if (lines.empty()) return {};
  const auto fields = ParseJsonObject(lines[0]);
  // A line that is not a JSON object records a failure, and the test goes on with empty fields.
  EXPECT_TRUE(fields) << r.out;
  return fields.value_or(TJsonFields{});
}

// A missing or non-numeric field records a failure and gives -1. The test keeps running, and the
// failure is already counted even where -1 would satisfy a later comparison.
double NumberOf(const TJsonFields& f, const std::string& name) {
  const auto it = f.find(name);
  if (it == f.end() || !it->second.Number()) {
    ADD_FAILURE() << name << " is not a number";
    return -1;
  }
  return *it->second.Number();
}

// Gives the field's text as the parser keeps it. Numbers and booleans come back as their JSON
// text, such as "false" or an exit code, and nested values such as databases or retention_removed
// come back as their raw JSON. "<missing>" matches no expected value.
std::string TextOf(const TJsonFields& f, const std::string& name) {
  const auto it = f.find(name);
  return it == f.end() ? "<missing>" : it->second.text;
}

// Tests run with their state home under root, as the shell run further down sets XDG_STATE_HOME to
// root/state, so the run record sits in root/state/krt.
class MonitoringTest : public TServerCommandsTest {
 protected:
  std::string State() const { return root / "state/krt"; }
  // Lines that are not JSON objects are dropped silently, so each count of records below also
  // catches a malformed line.
  std::vector<TJsonFields> Record() {
    std::vector<TJsonFields> out;
    for (const auto& line : Lines(ReadFileBytes(State() + "/runs.jsonl")))
      if (auto f = ParseJsonObject(line)) out.push_back(*f);
    return out;
  }
  void ArmBackupError() {
    WriteFileBytes(standin->DataDir() + "/standin-faults.json", R"({"backup": "error"})");
  }
  void Disarm() { fs::remove(standin->DataDir() + "/standin-faults.json"); }
};

// One run of each outcome, a good backup, a failed backup, a good test restore and an unreadable
// archive, must each append exactly one line, in the order they ran.
TEST_F(MonitoringTest, EveryServerRunAppendsOneOwnerOnlyRecordLine) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  ArmBackupError();
  EXPECT_EQ(Run(BackupArgs()).exitCode, kExitBackupFailed);
  Disarm();
  EXPECT_EQ(Run({"test-restore", made, "--server", standin->ServerText(), "--work-folder", work})
                .exitCode,
            kExitOk);
  EXPECT_EQ(Run({"restore", root / "missing.kbk", "--server", standin->ServerText(),
                 "--work-folder", work})
                .exitCode,
            kExitUnreadable);

  const auto record = Record();
  // The record starts empty in each test, so four runs give exactly four lines.
  ASSERT_EQ(record.size(), 4u);
  const std::vector<std::pair<std::string, TExitCode>> expected = {{"backup", kExitOk},
                                                                   {"backup", kExitBackupFailed},
                                                                   {"test-restore", kExitOk},
                                                                   {"restore", kExitUnreadable}};
  for (size_t i = 0; i < record.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TextOf(record[i], "command"), expected[i].first);
    // The exit code is a JSON number, so its text is compared with the code written out in
    // decimal.
    EXPECT_EQ(TextOf(record[i], "exit_code"), std::to_string(expected[i].second));
    for (const char* field : {"started", "finished", "database", "archive", "bytes", "message"})
      EXPECT_TRUE(record[i].count(field)) << field;
  }
  EXPECT_EQ(TextOf(record[0], "archive"), made);
  EXPECT_EQ(NumberOf(record[0], "bytes"), static_cast<double>(fs::file_size(made)));
  // Masking with 0777 drops the file-type bits: the folder must be 0700 and the record 0600,
  // readable by the owner alone.
  struct stat st {};
  ASSERT_EQ(stat(State().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((State() + "/runs.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A record that cannot be written never turns a good backup into a failed one.
TEST_F(MonitoringTest, ARecordThatCannotBeWrittenOnlyWarns) {
  // A regular file where the state folder should be, so creating the record under it must fail.
  WriteFileBytes(root / "not-a-folder", "");
  const auto r = BackupWith({"--state-folder", root / "not-a-folder"});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_NE(r.err.find("warning: no run record was written"), std::string::npos) << r.err;
  // The archive was still made, and the exit code stayed success.
  EXPECT_EQ(ArchivesIn(archive).size(), 1u);
}

TEST_F(MonitoringTest, StatusSaysWhichDatabaseStoppedAndExitsForACheck) {
  auto verified = BackupArgs();
  verified.push_back("--verify");
  // --verify makes vindle's newest archive count as verified in the status below.
  ASSERT_EQ(Run(verified).exitCode, kExitOk);
  // A hand-packed archive for a second database, dated far older than the 26-hour limit used
  // below.
  PackArchive("bck2001-01-01_00_00_00.kbk", "vindle_Sud", "2001-01-01 00:00:00");
  const std::vector<std::string> status = {"status", "--archive-folder", archive};
  // Copies the status arguments and appends the extra options.
  auto with = [&](std::vector<std::string> extra) {
    auto args = status;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };

  // With no --max-age and no database named, nothing is judged, so both databases are listed and
  // the run exits OK.
  const auto all = Run(status);
  EXPECT_EQ(all.exitCode, kExitOk) << all.out << all.err;
  EXPECT_NE(all.out.find("vindle (SQL Server)"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find(", verified"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("vindle_Sud (SQL Server)"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("not verified"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("status: OK"), std::string::npos) << all.out;

  // vindle_Sud's archive was packed by hand: no recorded backup writes it here, so its age is
  // shown but only judged when it is named.
  const auto foreign = Run(with({"--max-age", "26"}));
  EXPECT_EQ(foreign.exitCode, kExitOk) << foreign.out;
  EXPECT_NE(foreign.out.find("not judged:"), std::string::npos) << foreign.out;
  // Named, the old archive is judged against 26 hours and is too old.
  const auto stale = Run(with({"--max-age", "26", "--database", "vindle_Sud"}));
  EXPECT_EQ(stale.exitCode, kExitArchiveTooOld) << stale.out;
  EXPECT_NE(stale.out.find("the newest archive of vindle_Sud is"), std::string::npos) << stale.out;
  // vindle's archive was made moments ago, so it passes the same limit.
  EXPECT_EQ(Run(with({"--max-age", "26", "--database", "vindle"})).exitCode, kExitOk);
  // A named database with no archive at all counts as too old even without --max-age.
  EXPECT_EQ(Run(with({"--database", "vindle_Nord"})).exitCode, kExitArchiveTooOld)
      << "no archive at all";

  ArmBackupError();
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitBackupFailed);
  Disarm();
  // vindle's archive is fresh, but its last run failed, and that outranks the age check.
  const auto failed = Run(with({"--database", "vindle", "--max-age", "26"}));
  EXPECT_EQ(failed.exitCode, kExitLastRunFailed) << failed.out;
  EXPECT_NE(failed.out.find("failed (exit 7)"), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("server error 3201: Cannot open backup device"), std::string::npos)
      << failed.out;

  // Without a folder, the folders of the recorded backups.
  const auto fromRecord = Run({"status", "--database", "vindle"});
  EXPECT_EQ(fromRecord.exitCode, kExitLastRunFailed) << fromRecord.out << fromRecord.err;
  EXPECT_NE(fromRecord.out.find("vindle (SQL Server) in " + archive), std::string::npos)
      << fromRecord.out;

  const auto json = Run(with({"--json", "--max-age", "26"}));
  EXPECT_EQ(json.exitCode, kExitLastRunFailed);
  const auto fields = OneObject(json);
  EXPECT_EQ(TextOf(fields, "ok"), "false");
  EXPECT_EQ(TextOf(fields, "exit_code"), std::to_string(kExitLastRunFailed));
  // databases is a nested array, so its raw JSON text is searched for each database's fields,
  // including that database's own last exit code.
  const std::string databases = TextOf(fields, "databases");
  EXPECT_NE(databases.find(R"("database":"vindle")"), std::string::npos) << databases;
  EXPECT_NE(databases.find(R"("verified":true)"), std::string::npos) << databases;
  EXPECT_NE(databases.find(R"("exit_code":)" + std::to_string(kExitBackupFailed)),
            std::string::npos)
      << databases;

  // The next good night clears the failure.
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  // The failure is judged by the newest backup only, so one good run clears it.
  EXPECT_EQ(Run(with({"--database", "vindle", "--max-age", "26"})).exitCode, kExitOk);
}

// A restore killed during its server step records no run; the note it left before restricting
// the database tells status that product users are locked out until the next run.
TEST_F(MonitoringTest, StatusReportsADatabaseAKilledRestoreLeftRestricted) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  // The delay holds the restore inside its server step long enough to kill it there.
  WriteFileBytes(standin->DataDir() + "/standin-faults.json",
                 R"({"restore": {"mode": "delay", "seconds": 3}})");
  const auto access = [&] {
    return Column("SELECT user_access_desc FROM sys.databases WHERE name = 'vindle'");
  };
  {
    TProcess restore =
        Start({"restore", made, "--server", standin->ServerText(), "--work-folder", work});
    // Polls every 20 ms, for up to 20 s, until the restore has set the database to restricted-user
    // access.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (access() != std::vector<std::string>{"RESTRICTED_USER"} &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(access(), std::vector<std::string>{"RESTRICTED_USER"});
    // SIGKILL leaves the run no chance to reopen the database or write its record, so only the
    // note it left remains.
    kill(restore.Pid(), SIGKILL);
    restore.Wait();
  }
  // Cleared after the kill, so the later backup is not delayed.
  Disarm();

  const auto locked = Run({"status", "--archive-folder", archive});
  EXPECT_EQ(locked.exitCode, kExitLeftRestricted) << locked.out << locked.err;
  // The note names the server as it names itself, whatever address the run was given.
  const std::string server = Column("SELECT @@SERVERNAME").at(0);
  EXPECT_NE(locked.out.find("left vindle on " + server + " in restricted-user access"),
            std::string::npos)
      << locked.out;
  // The output gives the statement that reopens the database by hand.
  EXPECT_NE(locked.out.find("ALTER DATABASE [vindle] SET MULTI_USER"), std::string::npos)
      << locked.out;

  // A successful backup of the same database removes the note, and status is OK again.
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk) << "the next run opens it again";
  EXPECT_EQ(Run({"status", "--archive-folder", archive}).exitCode, kExitOk);
}

// A monitoring check that cannot read what it judges says so with its own code, at once: a record
// or a note someone planted is never waited on, never followed and never read without bound.
TEST_F(MonitoringTest, StatusRefusesWhatItCannotReadWithItsOwnCode) {
  // A real record is needed first, and it is moved aside so each case can start from a good copy.
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string record = State() + "/runs.jsonl";
  const std::string notes = work + "/.krt-archive.restricted";
  const std::string kept = root / "runs.kept";
  fs::rename(record, kept);
  struct Case {
    const char* name;
    std::string path;  // what is planted
    std::function<void(const std::string&)> plant;
    const char* reason;
  };
  // A named pipe: a reader that opened it would block with no writer, which the time limit below
  // would catch.
  const auto fifo = [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  const std::vector<Case> cases = {
      {"FIFO record", record, fifo, "is not a regular file"},
      {"folder record", record, [](const std::string& at) { fs::create_directory(at); },
       "is not a regular file"},
      {"record linked to /dev/zero", record,
       [](const std::string& at) { ASSERT_EQ(::symlink("/dev/zero", at.c_str()), 0); },
       "is a link"},
      {"folder at the turned-over record", record + ".1",
       [](const std::string& at) { fs::create_directory(at); }, "is not a regular file"},
      {"FIFO note", notes, fifo, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the good record with owner-only access.
    fs::copy_file(kept, record, fs::copy_options::overwrite_existing);
    ::chmod(record.c_str(), 0600);
    // Cases planted at the record path first remove the copy. The case at record.1 keeps it and
    // plants beside it.
    if (c.path == record) fs::remove(record);
    c.plant(c.path);
    TProcessOptions options = ToolOptions(root.Path());
    // A status that waited on the FIFO or read /dev/zero without end would run into this limit and
    // be reported as timed out.
    options.limit = std::chrono::seconds(60);
    const auto r =
        TProcess(Args({"status", "--archive-folder", archive, "--json"}), options).Wait();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, kExitRecordUnreadable) << r.out << r.err;
    // The output must name the planted path and why it was refused.
    EXPECT_NE(r.out.find(c.path + " " + c.reason), std::string::npos) << r.out;
    const auto fields = OneObject(r);
    EXPECT_EQ(TextOf(fields, "ok"), "false");
    // remove_all takes away whatever was planted, whether a folder, a FIFO or a link.
    fs::remove_all(c.path);
  }
  // A run with a FIFO planted at its notes goes on, and says what it did not read.
  fifo(notes);
  TProcessOptions options = ToolOptions(root.Path());
  options.limit = std::chrono::seconds(120);
  // The longer limit leaves room for a whole backup. A run that blocked on the FIFO would hit it.
  const auto backup = TProcess(Args(BackupArgs()), options).Wait();
  EXPECT_FALSE(backup.timedOut);
  EXPECT_EQ(backup.exitCode, kExitOk) << backup.err;
  EXPECT_NE(backup.err.find("were not read: " + notes + " is not a regular file"),
            std::string::npos)
      << backup.err;
}

// A run refused for its command line (a scheduler's options went wrong) is a failed night like
// any other: --json, the record, the metrics and status all show it.
TEST_F(MonitoringTest, ARunRefusedForItsOptionsIsRecordedAsAFailure) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string metrics = root / "krt.prom";
  // One refusal for a bad value and one for an unknown option.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--keep", "0"}, std::vector<std::string>{"--no-such-option"}}) {
    SCOPED_TRACE(extra[0]);
    auto args = BackupArgs();
    args.insert(args.end(), extra.begin(), extra.end());
    // --json and --metrics-file come after the bad option, so they must still take effect on a
    // refused command line.
    args.insert(args.end(), {"--json", "--metrics-file", metrics});
    const auto r = Run(args);
    EXPECT_EQ(r.exitCode, kExitUsage) << r.err;
    EXPECT_NE(r.err.find("Usage"), std::string::npos) << "the help still follows: " << r.err;
    const auto fields = OneObject(r);
    EXPECT_EQ(TextOf(fields, "exit_code"), std::to_string(kExitUsage));
    // Even a refused run reports the database it was meant for.
    EXPECT_EQ(TextOf(fields, "database"), "vindle");
    const auto record = Record();
    ASSERT_FALSE(record.empty());
    // On the second pass, the last line is the second refusal, so the first is not counted twice.
    EXPECT_EQ(TextOf(record.back(), "exit_code"), std::to_string(kExitUsage));
    EXPECT_NE(ReadFileBytes(metrics).find("exit_code"), std::string::npos)
        << ReadFileBytes(metrics);
    // The refusal is newer than the good backup, so status reports the last run as failed.
    EXPECT_EQ(Run({"status", "--archive-folder", archive}).exitCode, kExitLastRunFailed);
  }
}

// Database names and Linux paths may hold any bytes: every --json object and record line stays
// JSON a strict parser takes.
TEST_F(MonitoringTest, JsonStaysValidWhateverBytesANameHolds) {
  // The bytes 0xff and 0xfe are never valid UTF-8, so the folder name cannot go into JSON
  // unchanged.
  const std::string odd = root / "archive-\xff\xfe";
  fs::create_directories(odd);
  // The database name ends in 0xc3, a UTF-8 lead byte with nothing after it.
  const std::vector<std::vector<std::string>> runs = {
      {"backup", "--server", standin->ServerText(), "--work-folder", work, "--archive-folder", odd,
       "--json"},
      {"backup", "--server", standin->ServerText(), "--database", "vindle\xc3", "--work-folder",
       work, "--archive-folder", odd, "--json"},
      {"status", "--archive-folder", odd, "--json"},
  };
  std::string lines;
  // Each --json run prints one line, and the record adds the two backups' lines: five in all.
  for (const auto& args : runs) lines += Run(args).out;
  lines += ReadFileBytes(State() + "/runs.jsonl");
  const std::string file = root / "lines.json";
  WriteFileBytes(file, lines);
  // json.loads on bytes rejects invalid UTF-8 as well as any other JSON error, so any raw byte
  // left in the output fails the check.
  const auto strict = RunProcess({"python3", "-c",
                                  "import json, sys\n"
                                  "lines = open(sys.argv[1], 'rb').read().splitlines()\n"
                                  "assert len(lines) == 5, len(lines)\n"
                                  "for line in lines: json.loads(line)\n",
                                  file});
  EXPECT_EQ(strict.exitCode, 0) << strict.err << lines;
}

// A folder given relative to where the run started is recorded whole: status and a monitor read
// the record from elsewhere.
TEST_F(MonitoringTest, RelativeFoldersAreRecordedWhole) {
  // The run starts in root with a relative archive folder, and stderr is merged into the output,
  // so the JSON object is the last line.
  const auto r = RunShell("cd " + root.Path() + " && XDG_STATE_HOME=" + root.Path() + "/state '" +
                          tool->Binary() + "' backup --server " + standin->ServerText() +
                          " --work-folder " + work + " --archive-folder ./archive/ --json 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const auto fields = ParseJsonObject(Lines(r.out).back());
  ASSERT_TRUE(fields) << r.out;
  // ./archive/ under root is recorded as the absolute folder, with its trailing slash kept.
  EXPECT_EQ(TextOf(*fields, "archive_folder"), archive + "/") << r.out;
  EXPECT_EQ(TextOf(Record().back(), "archive_folder"), archive + "/");
  // Run from another folder, status still finds the archive through the record alone.
  EXPECT_EQ(Run({"status"}).exitCode, kExitOk) << "the folder is found from the record";
}

// Each kind of run is judged by its own newest: a test restore that went well does not hide the
// backup that failed before it.
TEST_F(MonitoringTest, AFailedBackupStaysFailedUntilABackupSucceeds) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  ArmBackupError();
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitBackupFailed);
  Disarm();
  // A good test restore is newer than the failed backup but is a different kind of run.
  ASSERT_EQ(Run({"test-restore", made, "--server", standin->ServerText(), "--work-folder", work})
                .exitCode,
            kExitOk);
  const auto failed = Run({"status", "--archive-folder", archive});
  EXPECT_EQ(failed.exitCode, kExitLastRunFailed) << failed.out;
  // The message names the kind of run that failed.
  EXPECT_NE(failed.out.find("the last run (backup, ended"), std::string::npos) << failed.out;
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  EXPECT_EQ(Run({"status", "--archive-folder", archive}).exitCode, kExitOk);
}

// One night with a wrong clock must not make an old folder look fresh for decades.
TEST_F(MonitoringTest, StatusLeavesArchivesDatedInTheFutureOut) {
  // Two archives of one database: one long past, one decades ahead of any current clock.
  PackArchive("bck2001-01-01_00_00_00.kbk", "vindle", "2001-01-01 00:00:00");
  PackArchive("bck2098-01-01_00_00_00.kbk", "vindle", "2098-01-01 00:00:00");
  const auto r = Run({"status", "--archive-folder", archive, "--max-age", "26"});
  // The future archive is left out, so the old one counts as newest and fails the 26-hour limit.
  EXPECT_EQ(r.exitCode, kExitArchiveTooOld) << r.out;
  EXPECT_NE(r.out.find("newest archive: bck2001-01-01_00_00_00.kbk"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dated in the future (left out): bck2098-01-01_00_00_00.kbk"),
            std::string::npos)
      << r.out;
}

TEST_F(MonitoringTest, JsonReplacesTheSummaryWhateverTheOutcome) {
  auto backup = BackupArgs();
  backup.insert(backup.end(), {"--json", "--verify"});
  const auto made = Run(backup);
  ASSERT_EQ(made.exitCode, kExitOk) << made.err;
  const auto b = OneObject(made);
  const std::string archivePath = archive + "/" + ArchivesIn(archive).at(0);
  EXPECT_EQ(TextOf(b, "command"), "backup");
  EXPECT_EQ(TextOf(b, "outcome"), "success");
  EXPECT_EQ(TextOf(b, "exit_code"), std::to_string(kExitOk));
  EXPECT_EQ(TextOf(b, "archive"), archivePath);
  EXPECT_EQ(TextOf(b, "work_folder"), work + "/");
  EXPECT_EQ(TextOf(b, "verified"), "true");
  EXPECT_EQ(NumberOf(b, "bytes"), static_cast<double>(fs::file_size(archivePath)));
  EXPECT_GT(NumberOf(b, "seconds"), 0);
  // Twenty characters is the length of a UTC time written to the second with a trailing Z.
  EXPECT_EQ(TextOf(b, "started").size(), 20u) << "yyyy-mm-ddThh:mm:ssZ";
  // No archive was removed by retention, so the field holds an empty JSON array.
  EXPECT_EQ(TextOf(b, "retention_removed"), "[]");

  ArmBackupError();
  // The same arguments as before, now with the server failing the backup.
  const auto failed = Run(backup);
  Disarm();
  EXPECT_EQ(failed.exitCode, kExitBackupFailed);
  const auto f = OneObject(failed);
  EXPECT_EQ(TextOf(f, "outcome"), "failed");
  EXPECT_EQ(TextOf(f, "exit_code"), std::to_string(kExitBackupFailed));
  // stdout holds only the object, while the error message still goes to stderr.
  EXPECT_NE(failed.err.find("krt-archive backup:"), std::string::npos) << "errors stay on stderr";

  const auto restored = Run({"restore", archivePath, "--server", standin->ServerText(),
                             "--work-folder", work, "--as", "vindle_json", "--json"});
  EXPECT_EQ(restored.exitCode, kExitOk) << restored.err;
  const auto r = OneObject(restored);
  EXPECT_EQ(TextOf(r, "into"), "vindle_json");
  EXPECT_EQ(TextOf(r, "database"), "vindle_json");

  const auto tested = Run({"test-restore", archivePath, "--server", standin->ServerText(),
                           "--work-folder", work, "--json"});
  EXPECT_EQ(tested.exitCode, kExitOk) << tested.err;
  // rfind from position 0 only matches at the start, so this checks that the name begins with the
  // prefix.
  EXPECT_EQ(TextOf(OneObject(tested), "scratch_database").rfind("krt_test_restore_vindle_", 0), 0u);
}

// The time a run reports is its own: waiting for another run's lock is told apart.
TEST_F(MonitoringTest, SummaryTimeLeavesOutTheLockWait) {
  // The lock file in the archive folder is taken by the test, so the run must wait for it.
  const std::string lockPath = archive + "/.krt-archive.lock";
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    // Not inherited by the run, or the run would hold the lock it waits for.
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // An exclusive lock held for three seconds, while the run may wait up to 60.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    auto args = BackupArgs();
    args.insert(args.end(), {"--lock-wait", "60"});
    if (json) args.push_back("--json");
    TProcess waiting = Start(args);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    close(fd);
    const auto r = waiting.Wait();
    ASSERT_EQ(r.exitCode, kExitOk) << r.err;
    if (json) {
      const auto f = OneObject(r);
      // The run's own time stays under 2.5 s, while the three-second wait is counted apart.
      EXPECT_LT(NumberOf(f, "seconds"), 2.5);
      EXPECT_GE(NumberOf(f, "lock_wait_seconds"), 2.5);
    } else {
      // "backup: PATH, SIZE, 0.4 s, RATE, ..."
      const size_t s = r.out.find(" s, ");
      ASSERT_NE(s, std::string::npos) << r.out;
      // The number is between the ", " before " s, " and the s: in "backup: P, 1 MB, 0.4 s, ..."
      // the start falls just after "1 MB, " and the text read is "0.4".
      const size_t start = r.out.rfind(", ", s) + 2;
      EXPECT_LT(std::stod(r.out.substr(start, s - start)), 2.5) << r.out;
    }
  }
}

TEST_F(MonitoringTest, MetricsFileKeepsTheLastSuccessThroughAFailedNight) {
  const std::string metrics = root / "krt-vindle.prom";
  ASSERT_EQ(BackupWith({"--metrics-file", metrics}).exitCode, kExitOk);
  const std::string good = ReadFileBytes(metrics);
  const std::string labels = R"({command="backup",database="vindle"})";
  EXPECT_NE(good.find("krt_archive_last_run_success" + labels + " 1\n"), std::string::npos) << good;
  EXPECT_NE(good.find("# TYPE krt_archive_last_run_timestamp_seconds gauge\n"), std::string::npos);
  // The search starts at a newline and ends at a space, so it only matches a whole sample line,
  // never a HELP or TYPE line or a longer name. The +2 skips that newline and space to reach the
  // value.
  const auto value = [&](const std::string& text, const std::string& name) {
    const size_t at = text.find("\n" + name + labels + " ");
    EXPECT_NE(at, std::string::npos) << name << "\n" << text;
    return at == std::string::npos ? -1.0
                                   : std::stod(text.substr(at + name.size() + labels.size() + 2));
  };
  const double success = value(good, "krt_archive_last_success_timestamp_seconds");
  // Rules out a zero or unset timestamp.
  EXPECT_GT(success, 1.7e9);
  EXPECT_EQ(value(good, "krt_archive_last_run_bytes"),
            static_cast<double>(fs::file_size(archive + "/" + ArchivesIn(archive).at(0))));
  struct stat st {};
  ASSERT_EQ(stat(metrics.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the collector reads it as a user of its own";

  // More than a second passes, so the failed run's timestamp can be told apart from the success
  // time.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ArmBackupError();
  ASSERT_EQ(BackupWith({"--metrics-file", metrics}).exitCode, kExitBackupFailed);
  Disarm();
  const std::string bad = ReadFileBytes(metrics);
  EXPECT_NE(bad.find("krt_archive_last_run_success" + labels + " 0\n"), std::string::npos) << bad;
  EXPECT_EQ(value(bad, "krt_archive_last_run_exit_code"), kExitBackupFailed);
  // A failed night leaves the last success time as it was, while the last run time moves on.
  EXPECT_EQ(value(bad, "krt_archive_last_success_timestamp_seconds"), success);
  EXPECT_GT(value(bad, "krt_archive_last_run_timestamp_seconds"), success);
  // Only the metrics file itself: its temporary went.
  std::vector<std::string> proms;
  // Any file with .prom in its name is listed, so a leftover temporary file would show up here.
  for (const auto& e : fs::directory_iterator(root.Path()))
    if (e.path().filename().string().find(".prom") != std::string::npos)
      proms.push_back(e.path().filename());
  EXPECT_EQ(proms, std::vector<std::string>{"krt-vindle.prom"});
}

}  // namespace
