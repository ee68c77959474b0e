#include "trace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("krt-trace-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    unsetenv("KRT_TRACE");
    ResetTraceForTests();
    fs::remove_all(dir_);
  }
  fs::path dir_;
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
  const std::string text = ReadAll(file);
  EXPECT_EQ(text.rfind("earlier\n", 0), 0u) << text;
  const std::string pid = std::to_string(getpid());
  EXPECT_NE(text.find("krt[" + pid + "] db: first second\n"), std::string::npos) << text;
  EXPECT_NE(text.find("krt[" + pid + "] ini: third\n"), std::string::npos) << text;
}

}  // namespace
