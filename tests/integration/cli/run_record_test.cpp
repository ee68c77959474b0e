// The run record and the JSON it is made of: what a run writes must read back, stay
// owner-only and never grow past its bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/base/json_text.h"
#include "cli/report/run_record.h"
#include "standin.h"

namespace fs = std::filesystem;

namespace {

TEST(RunRecordJson, TextOfEveryKindReadsBackUnchanged) {
  // The texts cover quotes, backslashes, escaped whitespace, raw control bytes, multi-byte UTF-8
  // and a path ending in a backslash. That last one would end a JSON string early if escaped
  // wrongly.
  const std::vector<std::string> texts = {"",
                                          "plain",
                                          "quote \" and backslash \\",
                                          "line\nbreak\ttab\rreturn",
                                          std::string("control \x01\x1f end"),
                                          "Zażółć gęślą jaźń",
                                          "C:\\krt\\archive\\"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    TJsonObject o;
    // The largest uint64_t is read back as its digits in .text, so all twenty of them must come
    // through exactly.
    o.Add("text", text).Add("n", uint64_t{18446744073709551615u}).Add("ok", false);
    const auto back = ParseJsonObject(o.Text());
    ASSERT_TRUE(back) << o.Text();
    EXPECT_EQ(back->at("text").text, text);
    EXPECT_EQ(back->at("n").text, "18446744073709551615");
    EXPECT_FALSE(back->at("ok").IsTrue());
    // Every newline in a value must be escaped; a raw one would split one record across two lines
    // of runs.jsonl.
    EXPECT_EQ(o.Text().find('\n'), std::string::npos) << "one record is one line";
  }
}

TEST(RunRecordJson, OnlyWholeObjectsAreRead) {
  // Nesting, a "]" inside a string, null, spaces around the colon and an exponent must all be
  // accepted.
  EXPECT_TRUE(ParseJsonObject(R"({"a":[1,{"b":"]"}],"c":null, "d" : -1.5e3 })"));
  EXPECT_EQ(ParseJsonObject(R"({"a":"\u00f3\ud83d\ude00"})")->at("a").text, "ó\xF0\x9F\x98\x80");
  // What a run killed in the middle of its write leaves, and other damage.
  for (const std::string bad :
       {R"({"a":"b")", R"({"a":)", "", "[1]", R"({"a":"b"} x)", R"({"a":"b\q"})", R"({a:1})"}) {
    SCOPED_TRACE(bad);
    // The inputs are: an unclosed object, a missing value, empty input, an array at the top,
    // trailing text, an unknown escape, and an unquoted key.
    EXPECT_FALSE(ParseJsonObject(bad));
  }
}

TEST(RunRecord, CreatedOwnerOnlyAndTurnedOverAtItsLimit) {
  TTempDir dir("krt-run-record");
  const std::string state = dir / "nested/state";
  // The line is 25 + 100 + 2 = 127 bytes, 128 with its newline. Thirty appends write 3840 bytes,
  // so the record turns over several times under a 1000-byte limit.
  const std::string line = R"({"command":"backup","n":")" + std::string(100, 'x') + "\"}";
  constexpr uint64_t kLimit = 1000;
  // std::nullopt means the append succeeded; anything else is a message saying what went wrong.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(AppendRunRecord(state, line, kLimit), std::nullopt);

  struct stat st {};
  ASSERT_EQ(stat(state.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The parent folder "nested", created along the way, is owner-only too, not just the state
  // folder.
  ASSERT_EQ(stat((dir / "nested").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string record = state + "/runs.jsonl";
  ASSERT_EQ(stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_LE(fs::file_size(record), kLimit);
  EXPECT_LE(fs::file_size(record + ".1"), kLimit);
  // Only one older generation is kept; turning over again replaces runs.jsonl.1.
  EXPECT_FALSE(fs::exists(record + ".2"));
  // The newest lines are kept, whole.
  const auto lines = ReadRunRecord(state, nullptr);
  EXPECT_GE(lines.size(), 8u);
  EXPECT_EQ(lines.back().at("command").text, "backup");
  // Each file holds at most 7 lines (896 bytes, since 8 would be 1024). Sizes that are an exact
  // multiple of 128 show no line was cut.
  EXPECT_EQ(lines.size() * (line.size() + 1), fs::file_size(record) + fs::file_size(record + ".1"));
}

// Something that is not the record at runs.jsonl.1 must not stop the record for good: the
// lines go on past the limit, and each append says why.
TEST(RunRecord, AFolderAtTheTurnedOverNameLetsTheRecordGrow) {
  TTempDir dir("krt-run-record");
  const std::string state = dir / "state";
  // A folder sits where the turned-over file would go, so the record cannot be turned over.
  fs::create_directories(state + "/runs.jsonl.1");
  const std::string line = R"({"command":"backup","n":")" + std::string(100, 'x') + "\"}";
  std::optional<std::string> last;
  for (int i = 0; i < 30; ++i) last = AppendRunRecord(state, line, 1000);
  ASSERT_TRUE(last);
  EXPECT_NE(last->find("could not be turned over"), std::string::npos) << *last;
  // All 30 lines stay in runs.jsonl (3840 bytes), past the limit, rather than being dropped.
  EXPECT_EQ(fs::file_size(state + "/runs.jsonl"), 30 * (line.size() + 1));
  std::string error;
  // Reading still returns every line. The error out-parameter reports the bad .1 entry instead of
  // failing the read.
  EXPECT_EQ(ReadRunRecord(state, &error).size(), 30u);
  EXPECT_NE(error.find("runs.jsonl.1 is not a regular file"), std::string::npos) << error;
}

TEST(RunRecord, NeverWrittenThroughALinkOrIntoAForeignFile) {
  TTempDir dir("krt-run-record");
  const std::string target = dir / "target";
  std::ofstream(target) << "keep";
  fs::create_directory(dir / "state");
  // runs.jsonl is a symlink. An append must refuse it and leave the target's bytes untouched.
  fs::create_symlink(target, dir / "state/runs.jsonl");
  const auto problem = AppendRunRecord(dir / "state", R"({"a":1})");
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("runs.jsonl"), std::string::npos) << *problem;
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");

  // A state "folder" that is a file.
  const auto notAFolder = AppendRunRecord(target, R"({"a":1})");
  ASSERT_TRUE(notAFolder);
  EXPECT_NE(notAFolder->find("not a folder"), std::string::npos) << *notAFolder;
}

TEST(RunRecord, StateFolderFollowsOptionThenSystemdThenXdgThenHome) {
  struct Case {
    std::optional<std::string> option;
    const char *stateDirectory, *xdg, *home;
    std::optional<std::string> expected;
  };
  // The option wins. Otherwise STATE_DIRECTORY is used, taking the first entry of a
  // colon-separated list. Next comes XDG_STATE_HOME plus /krt, ignored when relative, then
  // HOME/.local/state/krt. With none set there is no folder.
  const std::vector<Case> cases = {
      {"/opt/state", "/var/lib/krt", "/x", "/h", "/opt/state"},
      {std::nullopt, "/var/lib/krt:/var/lib/other", "/x", "/h", "/var/lib/krt"},
      {std::nullopt, nullptr, "/x", "/h", "/x/krt"},
      {std::nullopt, nullptr, "relative", "/h", "/h/.local/state/krt"},
      {std::nullopt, nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    auto set = [](const char* name, const char* value) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    };
    const char* oldHome = getenv("HOME");
    // HOME is copied before the setenv calls because setenv may invalidate the pointer getenv
    // returned.
    const std::string savedHome = oldHome ? oldHome : "";
    set("STATE_DIRECTORY", c.stateDirectory);
    set("XDG_STATE_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(StateFolder(c.option), c.expected);
    // The other two variables are simply unset, not restored, while HOME gets its earlier value
    // back.
    unsetenv("STATE_DIRECTORY");
    unsetenv("XDG_STATE_HOME");
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
  }
}

}  // namespace
