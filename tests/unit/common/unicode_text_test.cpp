// The one UTF-8 decoder: which byte sequences are well formed, what replaces the others, and the
// UTF-16 forms the database layer and the settings files use.
#include <gtest/gtest.h>

#include "common/unicode_text.h"

namespace {

// Each ill-formed case expects one EF BF BD for the whole bad sequence. This holds for a lone
// continuation byte, a cut-short sequence, an overlong form, a surrogate, a value above U+10FFFF
// and an impossible lead byte. An ASCII byte that follows a cut-short sequence is kept.
TEST(UnicodeText, ValidityAndReplacement) {
  const struct {
    const char* what;
    std::string bytes;
    bool valid;
    std::string sanitized;
  } cases[] = {
      {"ascii", "vindle", true, "vindle"},
      {"two, three and four bytes", "\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       "\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"the replacement character itself", "\xEF\xBF\xBD", true, "\xEF\xBF\xBD"},
      {"lone continuation", "a\x80z", false, "a\xEF\xBF\xBDz"},
      {"cut short at the end", "a\xE2\x82", false, "a\xEF\xBF\xBD"},
      {"cut short before ASCII", "\xC3(", false, "\xEF\xBF\xBD("},
      {"overlong slash", "\xC0\xAF", false, "\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, "\xEF\xBF\xBD"},
      {"no such lead byte", "\xFF", false, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.what;
    EXPECT_EQ(SanitizeUtf8(c.bytes), c.sanitized) << c.what;
    // Whatever the input, sanitizing must yield text that the validator accepts.
    EXPECT_TRUE(IsValidUtf8(SanitizeUtf8(c.bytes))) << c.what;
  }
}

TEST(UnicodeText, Utf16FormsRoundTrip) {
  const std::string text = "Zażółć \xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  const std::string le = Utf8ToUtf16LeBytes(text);
  // Little-endian UTF-16 uses exactly two bytes per code unit, so the byte count must be twice the
  // unit count.
  ASSERT_EQ(le.size(), 2 * Utf8ToUtf16(text).size());
  // The four-byte character at the end needs two code units, and each unit is written low byte
  // first.
  EXPECT_EQ(le.substr(le.size() - 4), std::string("\x3D\xD8\x00\xDE", 4)) << "a surrogate pair";
  EXPECT_EQ(Utf16LeBytesToUtf8(le), text);
  EXPECT_EQ(Utf16LeBytesToUtf8(le + "x"), text) << "an odd last byte is dropped";
  // A lone surrogate has no UTF-8 form.
  EXPECT_EQ(Utf16LeBytesToUtf8(std::string("\x00\xD8\x41\x00", 4)),
            "\xEF\xBF\xBD"
            "A");
}

// Each byte is read as the code point of the same value. ASCII stays one byte, and bytes from 0x80
// up become two.
TEST(UnicodeText, Latin1IsOneCharacterPerByte) {
  EXPECT_EQ(Latin1ToUtf8("K\xF6ln \xA9"), "K\xC3\xB6ln \xC2\xA9");
}

}  // namespace
