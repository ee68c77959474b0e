#include <windows.h>

#include <string>

#include "date_time_text.h"
#include "locale_services.h"

namespace {

// The user's patterns of the locale, as GetDateFormatEx and GetTimeFormatEx use them.
std::string Pattern(const std::wstring& locale, LCTYPE type) {
  wchar_t text[128] = {};
  const int length = GetLocaleInfoEx(locale.c_str(), type, text, 128);
  if (length <= 1) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length - 1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length - 1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

TFormatSettings FormatSettingsOf(uint32_t lcid) {
  const std::string name = LocaleNameOfLCID(lcid);
  if (name.empty()) return {};
  const std::wstring locale(name.begin(), name.end());  // locale names are ASCII
  return SettingsFromPatterns(Pattern(locale, LOCALE_SSHORTDATE),
                              Pattern(locale, LOCALE_STIMEFORMAT));
}
