#pragma once
// UTF-8 (the program's texts) encoded, decoded and checked in one place; conversions to UTF-16
// (SQLWCHAR of unixODBC, settings files saved as UTF-16) and from ISO 8859-1. Malformed input
// turns into U+FFFD instead of failing.

#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Little-endian UTF-16 bytes (an odd last byte is dropped) to UTF-8, and back.
std::string Utf16LeBytesToUtf8(std::string_view bytes);
std::string Utf8ToUtf16LeBytes(std::string_view s);

// Well-formed UTF-8: no overlong form, surrogate or code point above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);
// Each invalid sequence becomes U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);
// One byte per character (ISO 8859-1) to UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);
