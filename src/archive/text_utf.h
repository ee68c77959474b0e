#pragma once
// UTF-8 checks for names and passwords read from archives. UTF-16 conversions are those of
// the database layer (utf16.h).

#include <string>
#include <string_view>

bool IsValidUtf8(const std::string& bytes);
// Each invalid sequence becomes U+FFFD.
std::string SanitizeUtf8(const std::string& bytes);
// One byte per character (ISO 8859-1) to UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);
