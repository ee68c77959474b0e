/*
 * Checks how NetBiosName shortens host names and that ComputerName applies it to this machine's
 * host name. It also checks how this non-Windows build reads paths, where only '/' separates
 * names.
 */
#include "common/platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(Platform, ComputerNameIsTheNetBiosFormOfTheHostName) {
  const struct {
    const char* host;
    const char* expected;
  } cases[] = {
      {"myhost", "MYHOST"},
      {"myhost.example.com", "MYHOST"},
      {"build-server-0042.corp", "BUILD-SERVER-00"},
      {"exactly15chars0", "EXACTLY15CHARS0"},
      {"sixteen-chars-ab", "SIXTEEN-CHARS-A"},
      // 14 ASCII bytes then a two-byte character: cutting at 15 would split it.
      {"abcdefghijklmn\xC3\xA9z", "ABCDEFGHIJKLMN"},
      {"", ""},
  };
  // The host name is cut at the first dot, upper-cased, and limited to 15 bytes without splitting
  // a multi-byte character; an empty host gives an empty name.
  for (const auto& c : cases) EXPECT_EQ(NetBiosName(c.host), c.expected) << c.host;

  char host[257] = {};
  // Passing one byte less than the buffer keeps the final zero, even if the name fills the rest.
  ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
  EXPECT_EQ(ComputerName(), NetBiosName(host));
}

}  // namespace

TEST(Platform, PathsAsThisSystemReadsThem) {
  EXPECT_TRUE(IsAbsolutePath("/srv/krt/work"));
  EXPECT_FALSE(IsAbsolutePath("work"));
  EXPECT_FALSE(IsAbsolutePath(""));
  // A Windows path is a file name like any other here.
  EXPECT_FALSE(IsAbsolutePath("D:\\krt\\work"));
  // Only '/' counts as a delimiter here, so the backslash in the next path is part of a name.
  EXPECT_EQ(FindLastPathDelimiter("/srv/krt/a.kbk"), 8u);
  EXPECT_EQ(FindLastPathDelimiter("kopia\\a.kbk"), std::string::npos);
  EXPECT_EQ(IncludeTrailingPathDelimiter("/srv/krt"), "/srv/krt/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/srv/krt/"), "/srv/krt/");
}
