#pragma once
// What the program needs of the operating system's locale services: the user's language as a
// Windows locale identifier (LCID), names of languages, and the ANSI code pages with conversions.
// Windows answers through its own calls (locale_services_win32.cpp), other systems through ICU
// (locale_services_icu.cpp).

#include <cstdint>
#include <string>
#include <string_view>

// The language of the calling thread and the user's default one. Windows: the thread's locale
// and the user's. Elsewhere both are that of the first set of LC_ALL, LC_MESSAGES, LANG;
// "C"/"POSIX"/unset give 1033.
uint32_t ThreadLocaleLCID();
uint32_t UserDefaultLCID();

// Default ANSI code page of a language (1045 -> 1250, 1049 -> 1251, 2057 -> 1252, ...);
// 0 when the language has none (for instance 2052 has 936, Unicode-only languages 0).
int AnsiCodePageOf(uint32_t lcid);
// The ANSI code page of ThreadLocaleLCID().
int SystemAnsiCodePage();

// Bytes in a Windows code page to UTF-8; a byte the code page lacks becomes '?'.
std::string AnsiToUtf8(std::string_view bytes, int codePage);
// UTF-8 to a Windows code page; a character the code page lacks becomes '?' and clears *exact.
std::string Utf8ToAnsi(std::string_view text, int codePage, bool* exact = nullptr);

// Names of a language as the operating system gives them; empty when the LCID is unknown.
std::string EnglishLanguageName(uint32_t lcid);  // "Polish"
std::string EnglishCountryName(uint32_t lcid);   // "Poland"
std::string NativeLanguageName(uint32_t lcid);   // "polski"

// The system's name of an LCID's locale (ICU "pl_PL", Windows "pl-PL"), empty when unknown.
std::string LocaleNameOfLCID(uint32_t lcid);
