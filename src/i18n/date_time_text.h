#pragma once
// Date-time values (days since 1899-12-30, the fraction being the time of day), their parts,
// and their text forms with format patterns: "yyyy" "yy" year, "mm" "m" month, "dd" "d" day,
// "hh" "h" hour, "nn" "n" minute, "ss" "s" second, "zzz" milliseconds, "am/pm" a 12-hour
// clock; ":" is written as the time separator and "/" as the date separator; text in quotes
// and every other character is copied.

#include <cstdint>
#include <string>

using TDateTimeValue = double;

struct TFormatSettings {
  std::string DateSeparator = "-";
  std::string TimeSeparator = ":";
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongTimeFormat = "hh:nn:ss";
};

// The regional settings of a language, from the system's locale data (separators and the short
// date and long time patterns: ICU's, or Windows' GetLocaleInfoEx); the defaults above when the
// language is unknown.
TFormatSettings FormatSettingsOf(uint32_t lcid);
// The settings a system's short date and long time patterns give; an empty pattern keeps the
// default of its part.
TFormatSettings SettingsFromPatterns(const std::string& shortDate, const std::string& longTime);
// The user's regional settings (those of ThreadLocaleLCID()).
const TFormatSettings& DefaultFormatSettings();

struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Throw std::invalid_argument for a date or time that does not exist.
TDateTimeValue EncodeDate(int year, int month, int day);
TDateTimeValue EncodeTime(int hour, int minute, int second, int millisecond);
TDateTimeValue EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTimeValue value);

std::string FormatDateTime(const std::string& pattern, TDateTimeValue value,
                           const TFormatSettings& settings);
std::string FormatDateTime(const std::string& pattern, TDateTimeValue value);

// "yyyy-mm-dd hh:nn:ss" with the user's time separator.
std::string DateTimeToText(TDateTimeValue value);
std::string DateTimeToText(TDateTimeValue value, const TFormatSettings& settings);

// A decimal 32-bit signed number, the whole text; throws std::invalid_argument otherwise.
int32_t TextToInt32(const std::string& text);
