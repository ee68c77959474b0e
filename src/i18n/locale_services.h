#pragma once
// What the program needs of the operating system's locale services: the user's language as a
// Windows locale identifier (LCID), names of languages, and the ANSI code pages with conversions.

#include <cstdint>
#include <string>
#include <string_view>

// LCID of the first set of LC_ALL, LC_MESSAGES, LANG; "C"/"POSIX"/unset give 1033.
uint32_t GetThreadLocale();
uint32_t GetUserDefaultLCID();

// Default ANSI code page of a language (1045 -> 1250, 1049 -> 1251, 2057 -> 1252, ...);
// 0 when the language has none (for instance 2052 has 936, Unicode-only languages 0).
int AnsiCodePageOf(uint32_t lcid);
// The ANSI code page of GetThreadLocale().
int SystemAnsiCodePage();

// Bytes in a Windows code page to UTF-8; a byte the code page lacks becomes '?'.
std::string AnsiToUtf8(std::string_view bytes, int codePage);
// UTF-8 to a Windows code page; a character the code page lacks becomes '?' and clears *exact.
std::string Utf8ToAnsi(std::string_view text, int codePage, bool* exact = nullptr);

// Names of a language as the operating system gives them; empty when the LCID is unknown.
std::string EnglishLanguageName(uint32_t lcid);  // "Polish"
std::string EnglishCountryName(uint32_t lcid);   // "Poland"
std::string NativeLanguageName(uint32_t lcid);   // "polski"

// The ICU locale name of an LCID ("pl_PL"), empty when unknown.
std::string LocaleNameOfLCID(uint32_t lcid);
