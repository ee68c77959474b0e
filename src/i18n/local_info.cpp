/*
 * Gives the UTC clock as days since 1899-12-30 and finds the day on which a Windows-style
 * transition rule falls. TLocalInfo keeps the zone as described at construction in TimeZone, while
 * GetTransitionTimeName asks again at call time.
 */
#include "i18n/local_info.h"

#include <chrono>

TDateTimeValue UTCNow() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // 1970-01-01 is day 25569.
  return static_cast<double>(ms) / 86400000.0 + 25569.0;
}

int TransitionDay(int year, const TSystemTime& rule) {
  const TDateTimeValue first = EncodeDate(year, rule.wMonth, 1);
  // 1899-12-30 was a Saturday.
  const int weekdayOfFirst = static_cast<int>((static_cast<int64_t>(first) % 7 + 7 + 6) % 7);
  // Takes the first matching weekday, adds whole weeks for each further occurrence, and pulls back
  // a week at a time past the month's end. In a March whose 1st is a Wednesday, Sunday occurrence
  // 5 gives 1 + 4 + 28 = 33, more than 31, so 26, the last Sunday.
  int day = 1 + (rule.wDayOfWeek - weekdayOfFirst + 7) % 7 + 7 * (rule.wDay - 1);
  const int lastDay = DecodeDateTime(EncodeDate(rule.wMonth == 12 ? year + 1 : year,
                                                rule.wMonth == 12 ? 1 : rule.wMonth + 1, 1) -
                                     1)
                          .Day;
  while (day > lastDay) day -= 7;
  return day;
}

TLocalInfo::TLocalInfo(std::string zoneID) : zoneID_(std::move(zoneID)) {
  TimeZone = TimeZoneInformationOf(zoneID_, UTCNow());
}

std::string TLocalInfo::GetTimeZoneName(const TTimeZoneInformation& tz) const {
  for (const TRegistryTimeZone& entry : TimeZoneRegistry()) {
    const TTimeZoneInformation& r = entry.Tzi;
    // Both biases and the daylight bias, both rules, and the first 32 characters of both names
    // must all match. The first matching entry's display name is returned, else empty.
    if (r.Bias == tz.Bias && r.StandardBias == tz.StandardBias &&
        r.DaylightBias == tz.DaylightBias && r.StandardDate == tz.StandardDate &&
        r.DaylightDate == tz.DaylightDate &&
        entry.Std.substr(0, 32) == tz.StandardName.substr(0, 32) &&
        entry.Dlt.substr(0, 32) == tz.DaylightName.substr(0, 32))
      return entry.Display;
  }
  return {};
}

std::string TLocalInfo::GetTransitionTimeName() const {
  TTimeZoneState state = kTimeZoneUnknown;
  const TTimeZoneInformation now = TimeZoneInformationOf(zoneID_, UTCNow(), &state);
  // A wMonth of 0 means the zone had no daylight rule pair.
  if (now.StandardDate.wMonth == 0) return {};
  if (state == kTimeZoneStandard) return now.StandardName;
  if (state == kTimeZoneDaylight) return now.DaylightName;
  return {};
}

TDateTimeValue TLocalInfo::GetUTCTimeAsDateTime() const { return UTCNow(); }

std::string TLocalInfo::GetUTCTimeAsStr() const {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", UTCNow());
}
