/*
 * Builds the Windows version of FormatSettingsOf. It reads the locale's short date and time format
 * strings through GetLocaleInfoEx and passes them to SettingsFromPatterns.
 */
#include <windows.h>

#include <string>

#include "common/os/wide_text.h"
#include "i18n/date_time_text.h"
#include "i18n/locale_services.h"

namespace {

// The user's patterns of the locale, as GetDateFormatEx and GetTimeFormatEx use them.
std::string Pattern(const std::wstring& locale, LCTYPE type) {
  wchar_t text[128] = {};
  const int length = GetLocaleInfoEx(locale.c_str(), type, text, 128);
  // The length includes the terminating null, so 0 (a failure) and 1 (an empty string) both give
  // "". length - 1 drops the terminator.
  if (length <= 1) return {};
  return os::Narrow(text, static_cast<size_t>(length - 1));
}

}  // namespace

TFormatSettings FormatSettingsOf(uint32_t lcid) {
  const std::string name = LocaleNameOfLCID(lcid);
  if (name.empty()) return {};
  const std::wstring locale = os::Wide(name);
  return SettingsFromPatterns(Pattern(locale, LOCALE_SSHORTDATE),
                              Pattern(locale, LOCALE_STIMEFORMAT));
}
