// The catalogue compiler, run as the build runs it: a text that the code page it is written in
// cannot hold stops the build, naming the text, instead of reaching the program as '?'.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_run.h"
#include "test_support.h"

namespace {

// langc text binary, with LC_ALL set to locale.
TProcessResult RunLangc(const TTempDir& dir, const std::string& locale) {
  TProcessOptions options;
  options.env = {"LC_ALL=" + locale};
  return RunProcess({KRT_LANGC_BIN, dir / "in.lng2", dir / "out.lng"}, options);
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
    std::ofstream(dir / "in.lng2", std::ios::binary) << c.catalogue;
    const TProcessResult r = RunLangc(dir, c.locale);
    if (c.named.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_TRUE(std::filesystem::exists(dir / "out.lng"));
      continue;
    }
    EXPECT_NE(r.exitCode, 0);
    for (const std::string& part : c.named) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.lng"));
  }
}

}  // namespace
