// The catalogue compiler, run as the build runs it: a text that the code page it is written in
// cannot hold stops the build, naming the text, instead of reaching the program as '?'.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace {

struct TLangcRun {
  int code = -1;
  std::string err;
};

// langc text binary, with LC_ALL set to locale.
TLangcRun RunLangc(const TTempDir& dir, const std::string& locale) {
  const std::string errPath = dir.File("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> args = {KRT_LANGC_BIN, dir.File("in.lng2"), dir.File("out.lng")};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"LC_ALL=" + locale};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("LC_ALL=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  TLangcRun r;
  pid_t pid = 0;
  if (posix_spawn(&pid, KRT_LANGC_BIN, &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(errPath, std::ios::binary);
  r.err.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

TEST(Langc, RefusesATextItsCodePageCannotHold) {
  const std::string polish = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87";  // "Zażółć"
  struct TCase {
    const char* what;
    std::string catalogue;
    const char* locale;              // C: code page 1252; pl_PL: 1250
    std::vector<std::string> named;  // in the message; empty: compiles
  };
  const std::string header = "|||BlockName=Header\nApplicationName=KRT\nAllowedLCIDs=1045\n";
  const std::vector<TCase> cases = {
      {"UTF-8 text",
       header + "|||BlockName=Item\nItemID=7\nItemLCID=1045\nLocalText=\n" + polish + "\n|||\n",
       "C",
       {}},
      {"8-bit text that fits",
       header + "|||BlockName=Item\nItemID=7\nItemLCID=1045\nLocalText=\n" + polish +
           "\n|||\nItemAnsiCP=1250\n",
       "pl_PL.UTF-8",
       {}},
      {"8-bit text that does not fit",
       header +
           "|||BlockName=Item\nItemID=7\nItemLCID=1045\n"
           "LocalText=\n" +
           polish + "\n|||\nItemAnsiCP=1250\n",
       "C",
       {"text 7", "1045", "1252"}},
      {"description before its ID",
       header + "|||BlockName=ItemDef\nDescComment=\n" + polish + "\n|||\nID=8\n",
       "C",
       {"DescComment", "text 8"}},
      {"application name",
       "|||BlockName=Header\nApplicationName=" + polish + "\n",
       "C",
       {"ApplicationName"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    std::ofstream(dir.File("in.lng2"), std::ios::binary) << c.catalogue;
    const TLangcRun r = RunLangc(dir, c.locale);
    if (c.named.empty()) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(std::filesystem::exists(dir.File("out.lng")));
      continue;
    }
    EXPECT_NE(r.code, 0);
    for (const std::string& part : c.named) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.lng")));
  }
}

}  // namespace
