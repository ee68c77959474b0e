/*
 * Converts a four-word version between dotted decimal text and an 8-byte little-endian form.
 * TextToVersion splits the text on dots and parses each part with ParseInt, and the two byte
 * functions undo each other.
 */
#include "archive/version.h"

#include <cstdint>
#include <vector>

namespace {

// A whole decimal integer with an optional sign that fits 32 bits, as the product's version
// texts are parsed.
bool ParseInt(const std::string& s, int64_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
    // Stops once the magnitude passes 2^31, so a long run of digits cannot overflow int64 while
    // -2147483648 still parses; "2147483648" passes here and then fails the range check below.
    if (value > 2147483648LL) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  out = value;
  return true;
}

}  // namespace

bool TextToVersion(const std::string& text, TVersion& v) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    // When no dot is left, dot is npos and the length wraps to take the rest of the text; "1..2.3"
    // gives an empty part, which ParseInt rejects.
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    int64_t n = 0;
    if (!ParseInt(parts[static_cast<size_t>(i)], n)) return false;
    // Only the low 16 bits are kept, so "-1" stores 65535 and "65537" stores 1.
    v.w[static_cast<size_t>(3 - i)] = static_cast<uint16_t>(static_cast<uint32_t>(n) & 0xFFFF);
  }
  return true;
}

std::string VersionToText(const TVersion& v) {
  return std::to_string(v.w[3]) + "." + std::to_string(v.w[2]) + "." + std::to_string(v.w[1]) +
         "." + std::to_string(v.w[0]);
}

std::array<uint8_t, 8> VersionToBytes(const TVersion& v) {
  std::array<uint8_t, 8> b{};
  for (size_t i = 0; i < 4; ++i) {
    b[2 * i] = static_cast<uint8_t>(v.w[i] & 0xFF);
    b[2 * i + 1] = static_cast<uint8_t>(v.w[i] >> 8);
  }
  return b;
}

// bytes must point at 8 readable bytes; byte 2i is the low half of word i.
TVersion VersionFromBytes(const uint8_t* bytes) {
  TVersion v;
  for (size_t i = 0; i < 4; ++i)
    v.w[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return v;
}
