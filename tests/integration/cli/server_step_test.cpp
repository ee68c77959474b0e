// The server's own step of a backup as an administrator watches it: the progress line and the
// streamed progress events follow the server's percent while a slowed server works, and a stop
// in that step cancels the server's backup at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/base/json_text.h"
#include "cli_process.h"

namespace {

class ServerStep : public TServerCommandsTest {
 protected:
  void SlowServer(const std::string& operation, int seconds) {
    WriteFileBytes(standin->DataDir() + "/standin-faults.json",
                   R"({")" + operation + R"(": {"mode": "slow", "seconds": )" +
                       std::to_string(seconds) + "}}");
  }
  // Whether the server is working on a statement of this command (BACKUP DATABASE, ...).
  bool ServerWorksOn(const std::string& command) {
    return Column("SELECT count(*) FROM sys.dm_exec_requests WHERE command = '" + command + "'") ==
           std::vector<std::string>{"1"};
  }
  std::vector<std::string> DatabaseState(const std::string& db) {
    return Column("SELECT state_desc FROM sys.databases WHERE name = '" + db + "'");
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string TextOf(const TJsonFields& fields, const std::string& name) {
  const auto it = fields.find(name);
  return it == fields.end() ? std::string("<none>") : it->second.text;
}

// Whether the values never go down and take at least count distinct values below 100.
::testing::AssertionResult RisesThroughSeveralValues(const std::vector<int>& values, size_t count) {
  std::string shown;
  for (int v : values) shown += " " + std::to_string(v);
  std::set<int> below;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0 && values[i] < values[i - 1])
      return ::testing::AssertionFailure() << "went down:" << shown;
    if (values[i] < 100) below.insert(values[i]);
  }
  if (below.size() < count)
    return ::testing::AssertionFailure() << "fewer than " << count << " values:" << shown;
  return ::testing::AssertionSuccess();
}

TEST_F(ServerStep, LineAndEventsFollowTheServersPercent) {
  SlowServer("backup", 5);
  auto args = Args(BackupArgs());
  args.insert(args.end(), {"--progress-json", "--json"});
  const std::string trace = root / "trace.log";
  TProcessOptions options = ToolOptions(root.Path(), {"KRT_TRACE=" + trace});
  options.errorsOnTerminal = true;
  const auto r = TProcess(args, options).Wait();
  ASSERT_EQ(r.exitCode, kExitOk) << r.err << r.out;
  // FreeTDS hands the server's messages over only at the statement's end: noted once.
  const std::string traced = ReadFileBytes(trace);
  const std::string held = "hands the server's progress messages over only when the statement";
  EXPECT_NE(traced.find(held), std::string::npos) << traced;
  EXPECT_EQ(traced.find(held), traced.rfind(held)) << traced;

  // The events, then the summary object, which is no event.
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  std::map<std::string, std::vector<int>> percents;  // by stage
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const auto event = ParseJsonObject(lines[i]);
    ASSERT_TRUE(event) << lines[i];
    EXPECT_EQ(TextOf(*event, "event"), "progress") << lines[i];
    const auto percent = event->at("percent").Number();
    if (percent) percents[TextOf(*event, "stage")].push_back(static_cast<int>(*percent));
  }
  const auto summary = ParseJsonObject(lines.back());
  ASSERT_TRUE(summary) << lines.back();
  EXPECT_EQ(summary->count("event"), 0u);
  EXPECT_EQ(TextOf(*summary, "outcome"), "success");
  EXPECT_TRUE(RisesThroughSeveralValues(percents["server backup"], 3));
  for (const auto& [stage, values] : percents)
    EXPECT_TRUE(RisesThroughSeveralValues(values, 0)) << stage;

  // The line on the terminal shows the same percent as it rises, with the time left.
  std::vector<int> shown;
  const std::regex line("server backup +([0-9]+)%");
  for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), line);
       it != std::sregex_iterator(); ++it)
    shown.push_back(std::stoi((*it)[1].str()));
  EXPECT_TRUE(RisesThroughSeveralValues(shown, 3)) << r.err;
  EXPECT_NE(r.err.find(" left"), std::string::npos) << r.err;
}

// A stop while the server restores does not cancel it: a cancelled restore would leave the
// database restoring, unusable. The restore ends first and the run says so.
TEST_F(ServerStep, RestoreStoppedWhileTheServerRestoresIsNeverLeftRestoring) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  SlowServer("restore", 4);
  TProcess running = Start({"restore", made, "--server", standin->ServerText(), "--work-folder",
                            work, "--progress-json"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ServerWorksOn("RESTORE DATABASE") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(ServerWorksOn("RESTORE DATABASE"));
  kill(running.Pid(), SIGTERM);
  const auto r = running.Wait();
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_NE(r.out.find("finished before the stop request"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("stage":"server restore","percent":100)"), std::string::npos) << r.out;
  EXPECT_EQ(DatabaseState("vindle"), std::vector<std::string>{"ONLINE"});
  EXPECT_EQ(Column("SELECT count(*) FROM [vindle].dbo.Pojazdy"), std::vector<std::string>{"4"});
  EXPECT_EQ(Names(work), std::vector<std::string>{});
}

// test-restore restores into a scratch database that it drops anyway: a stop cancels the
// server's RESTORE at once (slowed far beyond the test's time) and the scratch database goes.
TEST_F(ServerStep, TestRestoreStoppedWhileTheServerRestoresCancelsItAndDropsTheScratch) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  SlowServer("restore", 3600);
  TProcess running =
      Start({"test-restore", made, "--server", standin->ServerText(), "--work-folder", work});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ServerWorksOn("RESTORE DATABASE") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(ServerWorksOn("RESTORE DATABASE"));
  kill(running.Pid(), SIGTERM);
  const auto r = running.Wait();
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_NE(r.err.find("was dropped"), std::string::npos) << r.err;
  EXPECT_EQ(ScratchDatabases(), std::vector<std::string>{});
  EXPECT_EQ(DatabaseState("vindle"), std::vector<std::string>{"ONLINE"});
  EXPECT_EQ(Names(work), std::vector<std::string>{});
  EXPECT_EQ(ArchivesIn(archive).size(), 1u);
}

// A stop that comes while the restore prepares the server's step (the database already
// restricted, the dump's file list being read) is honoured before the RESTORE begins: the
// database keeps its data and is open to all users again.
TEST_F(ServerStep, RestoreStoppedBeforeTheServerReplacesTheDatabaseLeavesItAsItWas) {
  ASSERT_EQ(Run(BackupArgs()).exitCode, kExitOk);
  const std::string made = archive + "/" + ArchivesIn(archive).at(0);
  Column(
      "INSERT INTO [vindle].dbo.Pojazdy (ID, NrRejestracyjny, Marka, Model, Przebieg) "
      "VALUES (99, 'WX 99', 'Jelcz', '422', 1)");
  WriteFileBytes(standin->DataDir() + "/standin-faults.json",
                 R"({"filelistonly": {"mode": "delay", "seconds": 10}})");
  TProcess running =
      Start({"restore", made, "--server", standin->ServerText(), "--work-folder", work});
  const auto access = [&] {
    return Column("SELECT user_access_desc FROM sys.databases WHERE name = 'vindle'");
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (access() != std::vector<std::string>{"RESTRICTED_USER"} &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(access(), std::vector<std::string>{"RESTRICTED_USER"});
  kill(running.Pid(), SIGTERM);
  const auto r = running.Wait();
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_NE(r.err.find("before the server began to replace the database"), std::string::npos)
      << r.err;
  EXPECT_EQ(Column("SELECT count(*) FROM [vindle].dbo.Pojazdy"), std::vector<std::string>{"5"});
  EXPECT_EQ(DatabaseState("vindle"), std::vector<std::string>{"ONLINE"});
  EXPECT_EQ(access(), std::vector<std::string>{"MULTI_USER"});
  EXPECT_EQ(Names(work), std::vector<std::string>{});
}

}  // namespace
