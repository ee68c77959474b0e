#include <windows.h>

#include <string>
#include <vector>

#include "i18n/locale_services.h"

namespace {

constexpr int kUtf8CodePage = 65001;

bool IsUtf8(int codePage) { return codePage == kUtf8CodePage || codePage <= 0; }

std::wstring Wide(std::string_view text, int codePage, DWORD flags) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed =
      MultiByteToWideChar(static_cast<UINT>(codePage), flags, text.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(static_cast<UINT>(codePage), flags, text.data(), size, wide.data(), needed);
  return wide;
}

// Malformed UTF-8 becomes '?', as a byte a code page lacks does.
std::wstring WideFromUtf8(std::string_view text, bool* lossy) {
  std::wstring wide = Wide(text, CP_UTF8, MB_ERR_INVALID_CHARS);
  if (!wide.empty() || text.empty()) return wide;
  wide = Wide(text, CP_UTF8, 0);
  for (wchar_t& c : wide) {
    if (c == 0xFFFD) {
      c = L'?';
      if (lossy != nullptr) *lossy = true;
    }
  }
  return wide;
}

std::string Narrow(const std::wstring& wide, int codePage, bool* lossy) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const UINT cp = static_cast<UINT>(codePage);
  // UTF-8 takes neither a default character nor the question whether one was used.
  const bool utf8 = IsUtf8(codePage);
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  const int needed = WideCharToMultiByte(cp, flags, wide.data(), size, nullptr, 0,
                                         utf8 ? nullptr : "?", utf8 ? nullptr : &usedDefault);
  if (needed <= 0) {
    if (lossy != nullptr) *lossy = true;
    return std::string(wide.size(), '?');
  }
  std::string out(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(cp, flags, wide.data(), size, out.data(), needed, utf8 ? nullptr : "?",
                      utf8 ? nullptr : &usedDefault);
  if (usedDefault && lossy != nullptr) *lossy = true;
  return out;
}

std::wstring LocaleName(uint32_t lcid) {
  // Sort identifiers (bits 16-19) do not change the locale's names; anything above is no LCID.
  if ((lcid >> 20) != 0 || (lcid & 0xFFFF) == 0) return {};
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID base = lcid & 0xFFFF;
  if (LCIDToLocaleName(base, name, LOCALE_NAME_MAX_LENGTH, 0) <= 0) return {};
  // An unknown sub-language must not borrow the names of its bare language.
  if (LocaleNameToLCID(name, 0) != base) return {};
  return name;
}

std::string LocaleText(uint32_t lcid, LCTYPE type) {
  const std::wstring locale = LocaleName(lcid);
  if (locale.empty()) return {};
  const int needed = GetLocaleInfoEx(locale.c_str(), type, nullptr, 0);
  if (needed <= 1) return {};
  std::wstring text(static_cast<size_t>(needed), L'\0');
  if (GetLocaleInfoEx(locale.c_str(), type, text.data(), needed) <= 0) return {};
  text.resize(static_cast<size_t>(needed - 1));
  return Narrow(text, CP_UTF8, nullptr);
}

}  // namespace

uint32_t ThreadLocaleLCID() { return ::GetThreadLocale(); }

uint32_t UserDefaultLCID() { return ::GetUserDefaultLCID(); }

int AnsiCodePageOf(uint32_t lcid) {
  const std::wstring locale = LocaleName(lcid);
  if (locale.empty()) return 0;
  DWORD codePage = 0;
  if (GetLocaleInfoEx(locale.c_str(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                      reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(wchar_t)) <= 0)
    return 0;
  // CP_ACP here means the language is written in Unicode only.
  return codePage == CP_ACP ? 0 : static_cast<int>(codePage);
}

// The catalogue's and the stored texts' code page follows the language, not GetACP: the program
// runs with UTF-8 as its process code page.
int SystemAnsiCodePage() { return AnsiCodePageOf(ThreadLocaleLCID()); }

std::string AnsiToUtf8(std::string_view bytes, int codePage) {
  if (IsUtf8(codePage)) return Narrow(WideFromUtf8(bytes, nullptr), CP_UTF8, nullptr);
  std::wstring wide = Wide(bytes, codePage, MB_ERR_INVALID_CHARS);
  if (wide.empty() && !bytes.empty()) {
    // A byte the code page lacks: character by character, each unknown one a '?'.
    const UINT cp = static_cast<UINT>(codePage);
    for (size_t i = 0; i < bytes.size();) {
      const size_t length =
          IsDBCSLeadByteEx(cp, static_cast<BYTE>(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
      const std::wstring one = Wide(bytes.substr(i, length), codePage, MB_ERR_INVALID_CHARS);
      wide += one.empty() ? L"?" : one;
      i += length;
    }
  }
  return Narrow(wide, CP_UTF8, nullptr);
}

std::string Utf8ToAnsi(std::string_view text, int codePage, bool* exact) {
  bool lossy = false;
  const std::wstring wide = WideFromUtf8(text, &lossy);
  std::string result = Narrow(wide, IsUtf8(codePage) ? CP_UTF8 : codePage, &lossy);
  if (exact != nullptr) *exact = !lossy;
  return result;
}

std::string EnglishLanguageName(uint32_t lcid) {
  return LocaleText(lcid, LOCALE_SENGLISHLANGUAGENAME);
}

std::string EnglishCountryName(uint32_t lcid) {
  return LocaleText(lcid, LOCALE_SENGLISHCOUNTRYNAME);
}

std::string NativeLanguageName(uint32_t lcid) {
  return LocaleText(lcid, LOCALE_SNATIVELANGUAGENAME);
}

std::string LocaleNameOfLCID(uint32_t lcid) { return Narrow(LocaleName(lcid), CP_UTF8, nullptr); }
