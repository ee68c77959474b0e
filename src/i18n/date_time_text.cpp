/*
 * Converts date-time values, which count days since the epoch with the time of day as the
 * fraction, to and from their parts and formats them with the pattern letters described in the
 * header. The platform's FormatSettingsOf hands a locale's short date and long time patterns to
 * SettingsFromPatterns. FromSystemPattern rewrites those patterns into this file's letters and
 * maps the locale's separators onto ':' and '/'. FormatDateTime later writes those back from the
 * settings. DefaultFormatSettings builds the user's settings once and keeps them. TextToInt32 is
 * the strict number parser that the catalogue reader relies on.
 */
#include "i18n/date_time_text.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "i18n/locale_services.h"

namespace {

using namespace std::chrono;

// Day zero: the epoch gives 0.0, the day after it 1.0 and the day before it -1.0.
constexpr sys_days kEpoch = sys_days{year{1899} / December / 30};
constexpr int64_t kMsPerDay = 86400000;

std::string ToLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Pads with zeros to width but never cuts digits: Pad(7, 2) is "07", Pad(2024, 2) is "2024". Width
// 1 adds no padding.
std::string Pad(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

// The first run of characters between two fields of the pattern, outside quotes.
std::string SeparatorOf(const std::string& pattern) {
  // Skips to the first letter, steps over that field's letters, then takes what follows up to the
  // next letter or quote. For "dd.MM.yyyy" this gives ".", for "HH:mm:ss" it gives ":". For a lone
  // field such as "yyyy", or a field followed at once by a quote, it gives "", and the caller
  // keeps the default separator.
  size_t i = 0;
  while (i < pattern.size() && !std::isalpha(static_cast<unsigned char>(pattern[i]))) ++i;
  while (i < pattern.size() && std::isalpha(static_cast<unsigned char>(pattern[i]))) ++i;
  const size_t start = i;
  while (i < pattern.size() && !std::isalpha(static_cast<unsigned char>(pattern[i])) &&
         pattern[i] != '\'')
    ++i;
  return pattern.substr(start, i - start);
}

// A system's pattern (ICU's or Windows' letters, which agree on the numeric fields) in the letters
// FormatDateTime understands.
std::string FromSystemPattern(const std::string& icu, bool time, const TFormatSettings& fs) {
  // Walks the pattern in runs of one repeated character, so "yyyy" is handled as one token with
  // run 4.
  std::string out;
  bool twelveHour = false;
  for (size_t i = 0; i < icu.size();) {
    const char c = icu[i];
    size_t run = 1;
    while (i + run < icu.size() && icu[i + run] == c) ++run;
    // Quoted text becomes double-quoted, which FormatDateTime copies as it stands. An unclosed
    // quote takes the rest of the pattern.
    if (c == '\'') {
      const size_t end = icu.find('\'', i + 1);
      out +=
          '"' + icu.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1) + '"';
      i = end == std::string::npos ? icu.size() : end + 1;
      continue;
    }
    switch (c) {
      case 'y':
        // Only a run of exactly two gives a two-digit year; runs of 1, 3 or more become "yyyy".
        out += run == 2 ? "yy" : "yyyy";
        break;
      case 'M':
      case 'L':
        // Month names ("MMM", "MMMM") turn into the numeric "mm", because these short forms print
        // only numbers; 'm' is month in the output letters.
        out += run >= 2 ? "mm" : "m";
        break;
      case 'd':
        // Runs of three or more 'd' are dropped.
        if (run <= 2) out += run == 2 ? "dd" : "d";  // more is Windows' weekday name
        break;
      case 'H':
      case 'k':
        out += run >= 2 ? "hh" : "h";
        break;
      case 'h':
      case 'K':
        out += run >= 2 ? "hh" : "h";
        // Any 12-hour letter marks the pattern, so that an AM/PM marker is added later if the
        // pattern has none.
        twelveHour = true;
        break;
      case 'm':
        // Minutes become 'n' because 'm' already means month in FormatDateTime.
        out += run >= 2 ? "nn" : "n";
        break;
      case 's':
        out += run >= 2 ? "ss" : "s";
        break;
      case 'a':
      case 'b':
      case 'B':
      case 't':  // Windows
        out += "am/pm";
        break;
      case 'G':
      case 'g':  // Windows
      case 'E':
      case 'z':
      case 'Z':
      case 'v':
      case 'V':
      case 'O':
      case 'X':
      case 'x':
        break;  // eras, weekdays and zones have no place in these short forms
      default: {
        // Since chunks are runs of one character, only a separator made of a single repeated
        // character can match. A separator such as ". " is copied as its separate pieces.
        const std::string chunk = icu.substr(i, run);
        if (time && chunk == fs.TimeSeparator)
          out += ':';
        else if (!time && chunk == fs.DateSeparator)
          out += '/';
        else
          out += chunk;
      }
    }
    i += run;
  }
  // For example "h:mm" comes out as "h:nn am/pm", so the hours printed on a 12-hour clock still
  // carry a marker.
  if (twelveHour && out.find("am/pm") == std::string::npos) out += " am/pm";
  // Trims the spaces that dropped fields leave behind. "h:mm:ss a zzzz" becomes "h:nn:ss am/pm "
  // and then "h:nn:ss am/pm".
  const size_t first = out.find_first_not_of(' ');
  const size_t last = out.find_last_not_of(' ');
  return first == std::string::npos ? out : out.substr(first, last - first + 1);
}

}  // namespace

TFormatSettings SettingsFromPatterns(const std::string& shortDate, const std::string& longTime) {
  TFormatSettings fs;
  if (!longTime.empty()) {
    // The separator must be set before the conversion, because FromSystemPattern compares chunks
    // with fs.TimeSeparator. For "dd.MM.yyyy", DateSeparator becomes "." and ShortDateFormat
    // becomes "dd/mm/yyyy".
    const std::string sep = SeparatorOf(longTime);
    if (!sep.empty()) fs.TimeSeparator = sep;
    fs.LongTimeFormat = FromSystemPattern(longTime, true, fs);
  }
  if (!shortDate.empty()) {
    const std::string sep = SeparatorOf(shortDate);
    if (!sep.empty()) fs.DateSeparator = sep;
    fs.ShortDateFormat = FromSystemPattern(shortDate, false, fs);
  }
  return fs;
}

const TFormatSettings& DefaultFormatSettings() {
  // Worked out on the first call only; later changes to the thread locale are not seen.
  static const TFormatSettings settings = FormatSettingsOf(ThreadLocaleLCID());
  return settings;
}

TDateTimeValue EncodeDate(int y, int m, int d) {
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // The year, month and day ranges are checked before ymd.ok(), which then rejects days past the
  // end of the month, including the 29th of February in a common year.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || !ymd.ok())
    throw std::invalid_argument("not a valid date");
  return static_cast<double>((sys_days{ymd} - kEpoch).count());
}

TDateTimeValue EncodeTime(int h, int n, int s, int ms) {
  if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
    throw std::invalid_argument("not a valid time");
  // Milliseconds of the day over milliseconds per day: 12:00:00.000 gives 43200000 / 86400000 =
  // 0.5.
  return static_cast<double>(((h * 60 + n) * 60 + s) * 1000 + ms) / kMsPerDay;
}

TDateTimeValue EncodeDateTime(const TDateTimeParts& p) {
  const double date = EncodeDate(p.Year, p.Month, p.Day);
  const double time = EncodeTime(p.Hour, p.Minute, p.Second, p.Millisecond);
  // Before the epoch the time is subtracted, so the fraction's magnitude is still the time of day.
  // The day before the epoch at 06:00 is -1.25, which DecodeDateTime reads back as day -1 and
  // 0.25.
  return date < 0 ? date - time : date + time;
}

TDateTimeParts DecodeDateTime(TDateTimeValue value) {
  // Days count whole towards zero; the time of day is the magnitude of the fraction.
  double whole = std::trunc(value);
  int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  // Rounding can reach a whole day. For 0.99999999999 the product rounds to 86400000, so the day
  // moves to 1 and the time to 0 instead of showing hour 24.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    whole += value < 0 ? -1 : 1;
  }
  const year_month_day ymd{kEpoch + days{static_cast<int64_t>(whole)}};
  TDateTimeParts p;
  p.Year = static_cast<int>(ymd.year());
  p.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  return p;
}

std::string FormatDateTime(const std::string& pattern, TDateTimeValue value,
                           const TFormatSettings& fs) {
  const TDateTimeParts p = DecodeDateTime(value);
  // Letters are matched on a lower-case copy, so "YYYY" and "yyyy" are the same. Literal text is
  // copied from the original pattern and keeps its case.
  const std::string lower = ToLower(pattern);
  // If "am/pm" appears anywhere in the pattern, every hour field switches to the 12-hour clock.
  const bool twelveHour = lower.find("am/pm") != std::string::npos;
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    const char c = lower[i];
    auto run = [&](char ch) {
      size_t n = 0;
      while (i + n < lower.size() && lower[i + n] == ch) ++n;
      return n;
    };
    if (c == '"' || c == '\'') {
      const size_t end = pattern.find(pattern[i], i + 1);
      out += pattern.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      i = end == std::string::npos ? pattern.size() : end + 1;
      continue;
    }
    if (lower.compare(i, 5, "am/pm") == 0) {
      // The marker is matched in any case but is always written in upper case.
      out += p.Hour < 12 ? "AM" : "PM";
      i += 5;
      continue;
    }
    size_t n = 1;
    switch (c) {
      case 'y':
        n = run('y');
        // The whole run is used up: "y" and "yy" give two digits, "yyy" and longer give four, for
        // example year 5 as "0005".
        out += n <= 2 ? Pad(p.Year % 100, 2) : Pad(p.Year, 4);
        break;
      case 'm':
        // A run is used up at most two letters at a time, so "mmm" for March prints "03" and then
        // "3", giving "033".
        n = std::min<size_t>(run('m'), 2);
        out += Pad(p.Month, static_cast<int>(n));
        break;
      case 'd':
        n = std::min<size_t>(run('d'), 2);
        out += Pad(p.Day, static_cast<int>(n));
        break;
      case 'h': {
        n = std::min<size_t>(run('h'), 2);
        int hour = p.Hour;
        // Maps 0 to 12 and 13 to 1 on the 12-hour clock.
        if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
        out += Pad(hour, static_cast<int>(n));
        break;
      }
      case 'n':
        n = std::min<size_t>(run('n'), 2);
        out += Pad(p.Minute, static_cast<int>(n));
        break;
      case 's':
        n = std::min<size_t>(run('s'), 2);
        out += Pad(p.Second, static_cast<int>(n));
        break;
      case 'z':
        n = std::min<size_t>(run('z'), 3);
        // Only "zzz" pads. With 7 ms, "z" and "zz" print "7" while "zzz" prints "007".
        out += Pad(p.Millisecond, n == 3 ? 3 : 1);
        break;
      case ':':
        // ':' and '/' stand for the settings' separators, which is how the patterns
        // FromSystemPattern writes get the locale's separators back.
        out += fs.TimeSeparator;
        break;
      case '/':
        out += fs.DateSeparator;
        break;
      default:
        out += pattern[i];
    }
    i += n;
  }
  return out;
}

std::string FormatDateTime(const std::string& pattern, TDateTimeValue value) {
  return FormatDateTime(pattern, value, DefaultFormatSettings());
}

std::string DateTimeToText(TDateTimeValue value, const TFormatSettings& settings) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", value, settings);
}

std::string DateTimeToText(TDateTimeValue value) {
  return DateTimeToText(value, DefaultFormatSettings());
}

// The whole text must be an optional single sign followed by digits. Spaces, an empty text or a
// lone sign all throw.
int32_t TextToInt32(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) throw std::invalid_argument("not a number");
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') throw std::invalid_argument("not a number");
    v = v * 10 + (text[i] - '0');
    // The running value is held at 2147483648 or less, so the 64-bit arithmetic cannot overflow.
    // That bound lets "-2147483648" give INT32_MIN, while "2147483648" is rejected by the check
    // after the sign is applied.
    if (v > 2147483648LL) throw std::invalid_argument("out of range");
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) throw std::invalid_argument("out of range");
  return static_cast<int32_t>(v);
}
