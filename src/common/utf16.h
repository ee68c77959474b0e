#pragma once
// Conversions between UTF-8 (the program's texts) and UTF-16 (SQLWCHAR of unixODBC).
// Malformed input turns into U+FFFD instead of failing.

#include <string>

std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);
