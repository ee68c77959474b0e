// The progress line of long commands: drawn on a terminal, never into a pipe or a file.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "cli_process.h"

namespace {

TEST(ProgressLine, ShownOnATerminalUnlessQuiet) {
  TTempDir dir("krt-progress");
  {
    std::mt19937 rng(7);
    std::ofstream dump(dir / "dump.bak", std::ios::binary);
    for (int i = 0; i < 4 * 1024 * 1024; ++i) dump.put(static_cast<char>(rng() % 7));
  }
  const auto shown =
      RunOnTerminal({KRT_ARCHIVE_BIN, "pack", dir / "dump.bak", dir / "a.kbk", "--database", "v"});
  ASSERT_EQ(shown.exitCode, kExitOk) << shown.err;
  EXPECT_NE(shown.err.find("compressing"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("%"), std::string::npos) << shown.err;
  // The line is taken away again, so the shell prompt starts on a clean line.
  ASSERT_GE(shown.err.size(), 4u);
  EXPECT_EQ(shown.err.substr(shown.err.size() - 4), "\r\x1b[K");

  const auto verified = RunOnTerminal({KRT_ARCHIVE_BIN, "verify", dir / "a.kbk"});
  EXPECT_EQ(verified.exitCode, kExitOk) << verified.err;
  EXPECT_NE(verified.err.find("verifying"), std::string::npos) << verified.err;

  const auto quiet = RunOnTerminal({KRT_ARCHIVE_BIN, "verify", dir / "a.kbk", "--quiet"});
  EXPECT_EQ(quiet.exitCode, kExitOk) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
