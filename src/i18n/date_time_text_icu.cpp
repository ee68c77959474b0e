/*
 * Builds the ICU version of FormatSettingsOf. It maps the LCID to a locale name, asks ICU for that
 * locale's short date pattern and medium time pattern, and passes both to SettingsFromPatterns. If
 * ICU fails at any step the pattern is empty, and that part keeps its default.
 */
#include <unicode/udat.h>
#include <unicode/ustring.h>

#include "i18n/date_time_text.h"
#include "i18n/locale_services.h"

namespace {

std::string IcuPattern(const std::string& locale, UDateFormatStyle timeStyle,
                       UDateFormatStyle dateStyle) {
  UErrorCode err = U_ZERO_ERROR;
  // The time style comes first. UDAT_NONE on one side gives a formatter for date only or time
  // only.
  UDateFormat* fmt = udat_open(timeStyle, dateStyle, locale.c_str(), nullptr, 0, nullptr, 0, &err);
  if (U_FAILURE(err) || fmt == nullptr) return {};
  UChar buf[128];
  // Passing false asks for the pattern in ICU's standard letters rather than localized ones, which
  // is what FromSystemPattern reads.
  const int32_t len = udat_toPattern(fmt, false, buf, 128, &err);
  udat_close(fmt);
  // A pattern that does not fit in 127 UTF-16 units is given up rather than cut short.
  if (U_FAILURE(err) || len <= 0 || len >= 128) return {};
  char out[512];
  int32_t outLen = 0;
  u_strToUTF8(out, sizeof out, &outLen, buf, len, &err);
  if (U_FAILURE(err)) return {};
  return std::string(out, static_cast<size_t>(outLen));
}

}  // namespace

TFormatSettings FormatSettingsOf(uint32_t lcid) {
  const std::string locale = LocaleNameOfLCID(lcid);
  if (locale.empty()) return {};
  return SettingsFromPatterns(IcuPattern(locale, UDAT_NONE, UDAT_SHORT),
                              IcuPattern(locale, UDAT_MEDIUM, UDAT_NONE));
}
