/*
 * Upper-cases ASCII letters byte by byte, and compares texts ignoring that case.
 */
#include "common/ascii_text.h"

#include <algorithm>
#include <cctype>

std::string AsciiUpper(std::string s) {
  // The cast keeps bytes above 127 valid for toupper.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}
