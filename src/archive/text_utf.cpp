/*
 * Checks and repairs UTF-8 by a round trip through UTF-16, and widens Latin-1 bytes to UTF-8.
 */
#include "archive/text_utf.h"

#include "common/utf16.h"

std::string SanitizeUtf8(const std::string& bytes) { return Utf16ToUtf8(Utf8ToUtf16(bytes)); }

// The round trip replaces exactly the invalid sequences.
bool IsValidUtf8(const std::string& bytes) { return SanitizeUtf8(bytes) == bytes; }

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // Bytes from 0x80 up take two bytes each: 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
