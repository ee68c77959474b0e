/*
 * Converts between UTF-8, UTF-16 units, little-endian UTF-16 bytes and Latin-1 through one decoder
 * and one encoder. DecodeNext marks a malformed sequence with a sentinel that no code point can
 * equal. IsValidUtf8 tests for that sentinel directly, while NextCodePoint turns it into U+FFFD
 * for conversion. AppendUtf8 writes any code point back as UTF-8. SanitizeUtf8 is a round trip
 * through UTF-16.
 */
#include "common/unicode_text.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Outside Unicode: what the decoder gives for a malformed sequence.
constexpr char32_t kMalformed = 0xFFFFFFFF;

// Decodes one code point at s[i], advancing i past it; kMalformed (having advanced past the
// lead byte and the continuation bytes that fit) for a malformed sequence.
char32_t DecodeNext(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i++);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t cp;
  char32_t min;
  // The lead byte fixes how many continuation bytes follow and the smallest value that length may
  // carry. C0 80 decodes to 0, which is below min 0x80, so it is rejected as overlong.
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kMalformed;
  }
  for (int k = 0; k < extra; ++k) {
    // A byte that is not a continuation is left unconsumed, so it starts the next sequence.
    if (i >= s.size() || (byte(i) & 0xC0) != 0x80) return kMalformed;
    cp = (cp << 6) | (byte(i++) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kMalformed;
  return cp;
}

char32_t NextCodePoint(std::string_view s, size_t& i) {
  const char32_t cp = DecodeNext(s, i);
  return cp == kMalformed ? kReplacement : cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = NextCodePoint(s, i);
    // A code point above the BMP splits into a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
    // which gives D83D and then DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf16LeBytesToUtf8(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Each unit is the low byte plus the next byte shifted left by eight: bytes 41 00 give U+0041.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return Utf16ToUtf8(units);
}

std::string Utf8ToUtf16LeBytes(std::string_view s) {
  std::string out;
  for (const char16_t unit : Utf8ToUtf16(s)) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
  }
  return out;
}

std::string SanitizeUtf8(std::string_view bytes) { return Utf16ToUtf8(Utf8ToUtf16(bytes)); }

// Copies nothing: the text may be a secret.
bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();)
    if (DecodeNext(bytes, i) == kMalformed) return false;
  return true;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Every byte value is its own code point, so 0xE9 becomes the two bytes C3 A9.
  for (const char ch : bytes) AppendUtf8(out, static_cast<unsigned char>(ch));
  return out;
}
