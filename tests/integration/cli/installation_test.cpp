// What an installation relies on: the shipped systemd units as systemd reads them, a tool that
// runs without the window toolkit, manual pages and completion in step with the programs, and
// --version.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "cli/base/command_table.h"
#include "cli/base/exit_codes.h"
#include "process_run.h"
#include "standin.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Every occurrence of from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

const std::string kUnits = std::string(KRT_SOURCE_DIR) + "/resources/systemd/";

TEST(Installation, ServiceAndTimerOfOneDatabaseVerify) {
  if (RunShell("command -v systemd-analyze").exitCode != 0)
    GTEST_SKIP() << "systemd-analyze is not installed";
  TTempDir dir("krt-units");
  // Installed as the README says, with the paths of this build.
  std::string service = ReadFileBytes(kUnits + "krt-archive-backup@.service");
  service = Replaced(service, "/usr/bin/krt-archive", KRT_ARCHIVE_BIN);
  service = Replaced(service, "/etc/krt/backup-%I.conf", dir / "backup-vindle.conf");
  service = Replaced(Replaced(service, "User=krt", "User=root"), "Group=krt", "Group=root");
  WriteFileBytes(dir / "krt-archive-backup@vindle.service", service);
  fs::copy_file(kUnits + "krt-archive-backup@.timer", dir / "krt-archive-backup@vindle.timer");
  fs::copy_file(kUnits + "krt-archive-failure@.service",
                dir / "krt-archive-failure@krt-archive-backup@vindle.service");
  fs::copy_file(kUnits + "krt-backup.conf.example", dir / "backup-vindle.conf");

  const auto r = RunShell("cd " + dir.Path() +
                          " && systemd-analyze verify --man=no ./krt-archive-backup@vindle.service "
                          "./krt-archive-backup@vindle.timer "
                          "./krt-archive-failure@krt-archive-backup@vindle.service");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // systemd only warns about a setting it cannot parse; any word from it is a fault.
  EXPECT_EQ(r.out, "");
}

// The exposure systemd rates the service at: 8.6 "EXPOSED" before it was hardened.
TEST(Installation, ServiceRatesAtMostFourForExposure) {
  if (RunShell("command -v systemd-analyze").exitCode != 0)
    GTEST_SKIP() << "systemd-analyze is not installed";
  TTempDir dir("krt-units");
  fs::copy_file(kUnits + "krt-archive-backup@.service", dir / "krt-archive-backup@vindle.service");
  const auto r = RunShell("cd " + dir.Path() +
                          " && systemd-analyze security --offline=yes --no-pager "
                          "./krt-archive-backup@vindle.service");
  const std::string mark = "Overall exposure level for krt-archive-backup@vindle.service: ";
  const size_t at = r.out.find(mark);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_LE(std::stod(r.out.substr(at + mark.size())), 4.0) << r.out;
}

// What the failure unit runs, as systemd would run it for a failed backup of a database whose
// name holds a "-", with systemctl and journalctl answering for that unit: the journal holds
// systemd's own last line about the unit, and the run's own last line under its invocation.
TEST(Installation, FailureUnitWritesAnErrorLineAndRunsTheConfiguredCommand) {
  TTempDir dir("krt-units");
  const std::string unit = ReadFileBytes(kUnits + "krt-archive-failure@.service");
  const size_t start = unit.find("\nExecStart=");
  ASSERT_NE(start, std::string::npos);
  const size_t begin = start + std::string("\nExecStart=").size();
  std::string command = unit.substr(begin, unit.find('\n', begin) - begin);
  const std::string failed = "krt-archive-backup@vindle\\x2dNord";
  command = Replaced(Replaced(Replaced(command, "$$", "$"), "%%", "%"), "%i", "'" + failed + "'");
  WriteFileBytes(dir / "systemctl", "#!/bin/sh\necho exit-code\n");
  WriteFileBytes(dir / "journalctl",
                 "#!/bin/sh\n"
                 "case \"$*\" in\n"
                 "  *_SYSTEMD_INVOCATION_ID=run1*) printf 'krt-archive backup: cannot connect "
                 "to x\\n<0>forged\\n' ;;\n"
                 "  *) echo 'Triggering OnFailure= dependencies.' ;;\n"
                 "esac\n");
  fs::permissions(dir / "systemctl", fs::perms::owner_all);
  fs::permissions(dir / "journalctl", fs::perms::owner_all);
  const std::string path = "PATH=" + dir.Path() + ":$PATH ";

  const auto quiet = RunShell(path + "MONITOR_UNIT='" + failed +
                              ".service' MONITOR_INVOCATION_ID=run1 KRT_ON_FAILURE= " + command);
  EXPECT_EQ(quiet.exitCode, 0) << quiet.out;
  EXPECT_EQ(
      quiet.out,
      "<3>" + failed + " failed (exit-code): krt-archive backup: cannot connect to x <0>forged\n")
      << "one line, the run's own, its line breaks taken out";

  const auto older = RunShell(path + "KRT_ON_FAILURE= " + command);
  EXPECT_EQ(older.out,
            "<3>" + failed + " failed (exit-code): Triggering OnFailure= dependencies.\n")
      << "without the invocation (an older systemd), the unit's last line";

  const auto told =
      RunShell(path + "KRT_ON_FAILURE='echo \"told: $1\" > " + dir / "told" + "' " + command);
  EXPECT_EQ(told.exitCode, 0) << told.out;
  EXPECT_EQ(ReadFileBytes(dir / "told"), "told: " + failed + "\n");
}

// The tool runs on servers without a display: it must not need the window toolkit.
TEST(Installation, ToolNeedsNoWindowLibraries) {
  const auto r = RunShell(std::string("ldd ") + KRT_ARCHIVE_BIN);
  if (r.exitCode != 0) GTEST_SKIP() << "ldd cannot read the program: " << r.out;
  EXPECT_EQ(r.out.find("libQt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("libodbc"), std::string::npos) << r.out;
}

const std::string kSource = std::string(KRT_SOURCE_DIR) + "/";

// Every match in text: the first group that matched, or the whole match without groups.
std::set<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    size_t group = it->size() > 1 ? 1 : 0;
    while (group + 1 < it->size() && !(*it)[group].matched) ++group;
    found.insert((*it)[group].str());
  }
  return found;
}

// The manual page as its reader sees the words: "\-" is a hyphen.
std::string ManualText(const std::string& page) {
  return Replaced(ReadFileBytes(kSource + "resources/man/" + page), "\\-", "-");
}

// The section of a manual page from its .SH heading to the next one.
std::string ManualSection(const std::string& text, const std::string& heading) {
  const size_t start = text.find(".SH " + heading + "\n");
  if (start == std::string::npos) return {};
  const size_t end = text.find("\n.SH ", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

const std::string kOption = "--[a-z][a-z-]*[a-z]";

// The commands named by the tool's own help, and every option of their help texts.
struct THelpWords {
  std::set<std::string> commands;
  std::map<std::string, std::set<std::string>> options;  // by command, "" for the tool itself
};

THelpWords HelpWords() {
  THelpWords words;
  const auto top = RunShell(std::string(KRT_ARCHIVE_BIN) + " --help");
  EXPECT_EQ(top.exitCode, kExitOk) << top.out;
  words.options[""] = Matches(top.out, kOption);
  for (const std::string& usage : Matches(top.out, "\n  krt-archive ([a-z][a-z|-]*)")) {
    for (size_t from = 0; from <= usage.size();) {
      const size_t bar = usage.find('|', from);
      words.commands.insert(usage.substr(from, bar - from));
      from = bar == std::string::npos ? usage.size() + 1 : bar + 1;
    }
  }
  for (const std::string& command : words.commands) {
    const auto help = RunShell(std::string(KRT_ARCHIVE_BIN) + " " + command + " --help");
    EXPECT_EQ(help.exitCode, kExitOk) << command << ": " << help.out;
    words.options[command] = Matches(help.out, kOption);
  }
  return words;
}

// The help of each command names exactly the options its parser takes, besides --help and the
// tool's --version (the file commands share the tool's help), and every command of the help has
// a parser.
TEST(CommandTable, EachHelpNamesTheOptionsItsParserTakes) {
  const THelpWords help = HelpWords();
  std::set<std::string> tableCommands;
  for (const TCommandSpec& command : CommandTable()) {
    tableCommands.insert(command.name);
    std::set<std::string> expected, named;
    for (const TOptionSpec& option : command.options) expected.insert(option.name);
    ASSERT_TRUE(help.options.count(command.name)) << command.name;
    for (const std::string& option : help.options.at(command.name))
      if (option != "--help" && option != "--version") named.insert(option);
    EXPECT_EQ(named, expected) << command.name;
  }
  EXPECT_EQ(help.commands, tableCommands);
}

TEST(ManualPage, NamesEveryCommandAndOptionOfTheHelpAndNoOther) {
  const THelpWords help = HelpWords();
  ASSERT_TRUE(help.commands.count("inspect") && help.commands.count("test-restore"));
  const std::string page = ManualText("krt-archive.1");
  const std::string commands = ManualSection(page, "COMMANDS");
  for (const std::string& command : help.commands)
    EXPECT_TRUE(std::regex_search(commands, std::regex("\\n\\.BI? " + command + "[ \\n]")))
        << "krt-archive.1 describes no command " << command;
  std::set<std::string> every;
  for (const auto& [command, options] : help.options) {
    for (const std::string& option : options) {
      every.insert(option);
      EXPECT_NE(ManualSection(page, "OPTIONS").find(option), std::string::npos)
          << "krt-archive.1 has no " << option << " (help of \"" << command << "\")";
    }
  }
  for (const char* section : {"SYNOPSIS", "OPTIONS"})
    for (const std::string& option : Matches(ManualSection(page, section), kOption))
      EXPECT_TRUE(every.count(option)) << "krt-archive.1 names " << option << ", no help does";
}

TEST(ManualPage, GivesEveryExitCodeOfTheTool) {
  std::set<std::string> codes;
  for (const auto& entry : fs::recursive_directory_iterator(kSource + "src/cli"))
    if (entry.path().extension() == ".h")
      for (const std::string& code :
           Matches(ReadFileBytes(entry.path()), "kExit[A-Za-z]+ = ([0-9]+)"))
        codes.insert(code);
  ASSERT_TRUE(codes.count("0") && codes.count("14"));
  const std::string section = ManualSection(ManualText("krt-archive.1"), "EXIT STATUS");
  EXPECT_EQ(Matches(section, "\\n\\.TP\\n\\.B ([0-9]+)\\n"), codes);
}

TEST(ManualPage, GivesTheEnvironmentVariablesTheToolReads) {
  // The tool's own folder and the trace; the settings places of common are the window program's.
  std::vector<fs::path> files{kSource + "src/common/trace.cpp"};
  for (const auto& entry : fs::recursive_directory_iterator(kSource + "src/cli"))
    if (entry.is_regular_file()) files.push_back(entry);
  std::set<std::string> names;
  for (const fs::path& file : files)
    for (const std::string& name :
         Matches(ReadFileBytes(file), "(?:\"(KRT_[A-Z_]+)\"|(?:getenv|Env)\\(\"([A-Z_]+)\"\\))"))
      names.insert(name);
  ASSERT_TRUE(names.count("KRT_DB_PASSWORD") && names.count("KRT_TRACE"));
  const std::string section = ManualSection(ManualText("krt-archive.1"), "ENVIRONMENT");
  for (const std::string& name : names)
    EXPECT_NE(section.find(".B " + name + "\n"), std::string::npos) << name;
}

TEST(ManualPage, BothPagesFormatWithoutWarnings) {
  if (RunShell("command -v groff").exitCode != 0) GTEST_SKIP() << "groff is not installed";
  for (const char* page : {"krt.1", "krt-archive.1"}) {
    const auto r = RunShell("groff -man -ww -z " + kSource + "resources/man/" + page);
    EXPECT_EQ(r.exitCode, 0) << page;
    EXPECT_EQ(r.out, "") << page;
  }
}

TEST(Completion, OffersEveryOptionOfEachCommand) {
  const std::string script = ReadFileBytes(kSource + "resources/completion/krt-archive");
  const THelpWords help = HelpWords();
  for (const std::string& command : help.commands)
    EXPECT_NE(script.find(command), std::string::npos) << command;
  for (const auto& [command, options] : help.options) {
    // A command with a help of its own has its own list; the file commands share the tool's.
    std::string list = script;
    if (!command.empty() && options != help.options.at("")) {
      std::smatch arm;
      ASSERT_TRUE(std::regex_search(
          script, arm, std::regex("\\n    (?:[a-z-]+ \\| )*" + command + "(?: \\| [a-z| -]+)?\\)")))
          << "no options for " << command;
      const size_t at = arm.position(0);
      list = script.substr(at, script.find(";;", at) - at);
    }
    for (const std::string& option : options)
      EXPECT_NE(list.find(option), std::string::npos) << command << " " << option;
  }
}

// --version names the libraries that shape archives and connections and the deployment file.
TEST(Version, ToolNamesItsLibrariesAndItsDeploymentFile) {
  const auto r = RunShell(std::string(KRT_ARCHIVE_BIN) + " --version");
  EXPECT_EQ(r.exitCode, kExitOk) << r.out;
  EXPECT_EQ(r.out.rfind("krt-archive 3.", 0), 0u) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("payload codec: .*zlib [0-9]"))) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("cipher: OpenSSL [0-9]"))) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("ODBC driver manager: unixODBC [0-9]"))) << r.out;
  const std::string beside = fs::path(KRT_ARCHIVE_BIN).parent_path() / "kervolund-deploy.ini";
  EXPECT_NE(r.out.find("deployment file: " + beside + " (found)"), std::string::npos) << r.out;
}

TEST(Version, ToolWithoutDeploymentFileSaysWhereItLooked) {
  if (fs::exists("/etc/krt/kervolund-deploy.ini")) GTEST_SKIP() << "this computer has one";
  TTempDir dir("krt-version");
  fs::copy_file(KRT_ARCHIVE_BIN, dir / "krt-archive");
  const auto r = RunShell(dir / "krt-archive" + " --version");
  EXPECT_EQ(r.exitCode, kExitOk) << r.out;
  EXPECT_NE(r.out.find("deployment file: not found (looked for " + dir / "kervolund-deploy.ini" +
                       ", /etc/krt/kervolund-deploy.ini)"),
            std::string::npos)
      << r.out;
  // A command that needs the file fails naming both places.
  WriteFileBytes(dir / "dump.bak", "dump");
  const auto pack = RunShell(dir / "krt-archive" + " pack " + dir / "dump.bak" + " " +
                             dir / "out.kbk" + " --database vindle");
  EXPECT_EQ(pack.exitCode, kExitFailure) << pack.out;
  EXPECT_NE(pack.out.find("kervolund-deploy.ini not found: neither " +
                          dir / "kervolund-deploy.ini nor /etc/krt/kervolund-deploy.ini exists"),
            std::string::npos)
      << pack.out;
  EXPECT_FALSE(fs::exists(dir / "out.kbk"));
}

TEST(Version, WindowProgramAnswersWithoutADisplay) {
  const auto r = RunShell(std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
                          KRT_BIN + " --version");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.rfind("krt 3.", 0), 0u) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\\nQt 6\\.[0-9]"))) << r.out;
  const std::string dir = fs::path(KRT_BIN).parent_path().string() + "/";
  EXPECT_NE(r.out.find("settings file: " + dir + "kervolund.ini"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("settings file: " + dir + "krt.ini"), std::string::npos) << r.out;
}

}  // namespace
