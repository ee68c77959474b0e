/*
 * Checks the conversions of TVersion between text and stored bytes. Text has four dot-separated
 * parts, each cut to its low 16 bits, and is stored as four little-endian 16-bit words in reverse
 * part order. A failed parse keeps the words converted before the bad part.
 */
#include <gtest/gtest.h>

#include "archive/archive_format.h"
#include "archive/version.h"
#include "archive_test_support.h"

namespace {

TEST(Version, TextIsStoredWordZeroFirstLittleEndian) {
  TVersion v;
  ASSERT_TRUE(TextToVersion("255.3.0.0", v));
  // The parts go out last first: 0, 0, 3 and 255 give 0000 0000 0300 ff00.
  EXPECT_EQ(Hex(VersionToBytes(v)), "000000000300ff00");
  const auto bytes = VersionToBytes(v);
  EXPECT_EQ(VersionToText(VersionFromBytes(bytes.data())), "255.3.0.0");
}

struct TextCase {
  const char* start;
  const char* text;
  bool ok;
  const char* result;
};

// Lets gtest name a failing parameter by its text and starting version.
void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.text << "\" over " << c.start; }

class TextToVersionCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextToVersionCases, ConvertsOrKeepsWords) {
  const TextCase& c = GetParam();
  TVersion v;
  // Setting a known start first shows which words a failed parse left unchanged.
  ASSERT_TRUE(TextToVersion(c.start, v));
  EXPECT_EQ(TextToVersion(c.text, v), c.ok);
  EXPECT_EQ(VersionToText(v), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextToVersionCases,
    ::testing::Values(TextCase{"0.0.0.0", "3.1.2.7", true, "3.1.2.7"},
                      // Low 16 bits of a component.
                      TextCase{"0.0.0.0", "70000.0.0.0", true, "4464.0.0.0"},
                      TextCase{"0.0.0.0", "-1.0.0.0", true, "65535.0.0.0"},
                      // A bad third part keeps the first two new and the last two old.
                      TextCase{"255.3.0.0", "3.1.x.7", false, "3.1.0.0"},
                      TextCase{"255.3.9.9", "x.1.2.3", false, "255.3.9.9"},
                      // Not four parts: nothing changes.
                      TextCase{"255.3.0.0", "3.1.2", false, "255.3.0.0"},
                      TextCase{"255.3.0.0", "", false, "255.3.0.0"},
                      TextCase{"255.3.0.0", "1.2.3.4.5", false, "255.3.0.0"},
                      TextCase{"255.3.0.0", "1..3.4", false, "1.3.0.0"},
                      TextCase{"255.3.0.0", "1.2.3.99999999999", false, "1.2.3.0"}));

TEST(Version, HeaderBaseVersionRepeatsTheApplicationVersionWhereTheTextFails) {
  EXPECT_EQ(VersionToText(HeaderBaseVersion("3.1.2.7")), "3.1.2.7");
  EXPECT_EQ(VersionToText(HeaderBaseVersion("3.1.2")), "255.3.0.0");
  EXPECT_EQ(VersionToText(HeaderBaseVersion("")), "255.3.0.0");
  EXPECT_EQ(VersionToText(HeaderBaseVersion("3.1.x.7")), "3.1.0.0");
}

}  // namespace
