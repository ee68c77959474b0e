/*
 * Checks that tracing is off and harmless without KRT_TRACE, and that when the variable names a
 * file each Trace call appends one line of the form krt[pid] tag: message, with a newline in the
 * message turned into a space. TearDown clears the variable and resets the trace state, so no test
 * leaves tracing on for the next.
 */
#include "common/trace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_folder.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

class TraceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("KRT_TRACE");
    ResetTraceForTests();
  }
  TTempDir tmp_{"krt-trace"};
  const fs::path dir_{tmp_.Path()};
};

TEST_F(TraceTest, OffWithoutTheVariable) {
  unsetenv("KRT_TRACE");
  ResetTraceForTests();
  EXPECT_FALSE(TraceEnabled());
  Trace("db", "nothing");  // must not fail or write anywhere
}

TEST_F(TraceTest, PathAppendsOneLinePerCall) {
  const fs::path file = dir_ / "trace.log";
  std::ofstream(file) << "earlier\n";
  setenv("KRT_TRACE", file.c_str(), 1);
  ResetTraceForTests();
  ASSERT_TRUE(TraceEnabled());
  Trace("db", "first\nsecond");
  Trace("ini", "third");
  const std::string text = ReadFileBytes(file);
  // rfind from position 0 matches only at the very start, so this proves the earlier content was
  // kept and the file was appended to.
  EXPECT_EQ(text.rfind("earlier\n", 0), 0u) << text;
  const std::string pid = std::to_string(getpid());
  EXPECT_NE(text.find("krt[" + pid + "] db: first second\n"), std::string::npos) << text;
  EXPECT_NE(text.find("krt[" + pid + "] ini: third\n"), std::string::npos) << text;
}

}  // namespace
