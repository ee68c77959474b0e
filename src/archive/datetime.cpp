/*
 * Converts between the clock, TDateTime values and the fixed "yyyy-mm-dd hh:nn:ss" text, which
 * also has a variant with '_' in place of its separators.
 */
#include "archive/datetime.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "common/os/time_fields.h"

TDateTime Now() {
  const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
  // floor rather than a cast, so the millisecond remainder is never negative, even before 1970.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since1970);
  const std::tm tm = os::LocalFields(static_cast<std::time_t>(seconds.count()));
  TDateTimeParts p;
  // tm counts years from 1900 and months from 0.
  p.Year = tm.tm_year + 1900;
  p.Month = tm.tm_mon + 1;
  p.Day = tm.tm_mday;
  p.Hour = tm.tm_hour;
  p.Minute = tm.tm_min;
  // A leap second reads as the last second of its minute.
  p.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  p.Millisecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since1970 - seconds).count());
  return EncodeDateTime(p);
}

std::string DateTimeText(TDateTime value) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", value, TFormatSettings{});
}

std::string TimestampText(TDateTime value) {
  // The blank and the two time separators (positions 11, 14, 17 counted from 1) become '_'.
  std::string s = DateTimeText(value);
  // Zero-based indexes 10, 13 and 16 hold the blank and the two colons.
  if (s.size() >= 17) s[10] = s[13] = s[16] = '_';
  return s;
}

std::optional<TDateTime> ParseDateTimeText(const std::string& text) {
  static const char kShape[] = "dddd-dd-dd dd:dd:dd";
  // The shape is checked first, so every digit position holds '0' to '9' and stoi cannot fail. An
  // std::invalid_argument from EncodeDateTime becomes nullopt, and other exceptions pass through.
  if (text.size() != sizeof kShape - 1) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto num = [&](size_t pos, size_t len) { return std::stoi(text.substr(pos, len)); };
  TDateTimeParts p;
  p.Year = num(0, 4);
  p.Month = num(5, 2);
  p.Day = num(8, 2);
  p.Hour = num(11, 2);
  p.Minute = num(14, 2);
  p.Second = num(17, 2);
  try {
    return EncodeDateTime(p);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}
