/*
 * Answers time-zone questions from Windows' own zone data. A zone is found by its registry key
 * name, or is the system's current zone when the name is empty. Its rules for a year come from the
 * dynamic-zone calls and are copied into TTimeZoneInformation. Whether standard or daylight time
 * is in force is computed here from those rules. The list of all zones, with display texts from
 * the registry, is built once per process and sorted by key name.
 */
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/os/wide_text.h"
#include "i18n/local_info.h"

namespace {

// A fixed-size field of a zone structure, not always terminated.
std::string Utf8(const wchar_t* text, size_t most) {
  // Converts up to the first null or, when there is none, all most characters.
  return os::Narrow(text, static_cast<size_t>(std::find(text, text + most, L'\0') - text));
}

TSystemTime RuleOf(const SYSTEMTIME& s) {
  return TSystemTime{s.wYear, s.wMonth,  s.wDayOfWeek, s.wDay,
                     s.wHour, s.wMinute, s.wSecond,    s.wMilliseconds};
}

TTimeZoneInformation Describe(const TIME_ZONE_INFORMATION& tzi) {
  TTimeZoneInformation info;
  info.Bias = tzi.Bias;
  info.StandardName = Utf8(tzi.StandardName, std::size(tzi.StandardName));
  info.StandardDate = RuleOf(tzi.StandardDate);
  info.StandardBias = tzi.StandardBias;
  info.DaylightName = Utf8(tzi.DaylightName, std::size(tzi.DaylightName));
  info.DaylightDate = RuleOf(tzi.DaylightDate);
  info.DaylightBias = tzi.DaylightBias;
  return info;
}

// The rules a zone has in year: its dynamic rules for that year where it has them.
TTimeZoneInformation RulesForYear(DYNAMIC_TIME_ZONE_INFORMATION& zone, int year) {
  TIME_ZONE_INFORMATION tzi{};
  // When the per-year call fails, the zone's own fields fill the same structure by hand, so one
  // Describe serves both paths.
  if (GetTimeZoneInformationForYear(static_cast<USHORT>(year), &zone, &tzi)) return Describe(tzi);
  tzi.Bias = zone.Bias;
  // Whole arrays are copied, terminators included; the bounded Utf8 in Describe copes if none is
  // present.
  std::copy(std::begin(zone.StandardName), std::end(zone.StandardName), tzi.StandardName);
  tzi.StandardDate = zone.StandardDate;
  tzi.StandardBias = zone.StandardBias;
  std::copy(std::begin(zone.DaylightName), std::end(zone.DaylightName), tzi.DaylightName);
  tzi.DaylightDate = zone.DaylightDate;
  tzi.DaylightBias = zone.DaylightBias;
  return Describe(tzi);
}

bool FindZone(const std::string& keyName, DYNAMIC_TIME_ZONE_INFORMATION& zone) {
  // Only TIME_ZONE_ID_INVALID counts as failure, so a zone in standard, daylight or unknown state
  // all return true.
  if (keyName.empty()) return GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
  const std::wstring wanted = os::Wide(keyName);
  // Enumerates by index until the call stops returning ERROR_SUCCESS; the match is exact and
  // case-sensitive, and on a match zone holds that entry.
  for (DWORD i = 0; EnumDynamicTimeZoneInformation(i, &zone) == ERROR_SUCCESS; ++i) {
    if (wanted == zone.TimeZoneKeyName) return true;
  }
  return false;
}

// Moments in whole milliseconds: as days, one may fall a fraction short of a transition.
int64_t Milliseconds(TDateTimeValue value) { return std::llround(value * 86400000.0); }

int64_t At(int year, const TSystemTime& rule) {
  // Clamping keeps each field within a clock's range, so an hour of 24 is read as 23 and a minute
  // of 60 as 59.
  return Milliseconds(EncodeDate(year, rule.wMonth, TransitionDay(year, rule)) +
                      EncodeTime(std::min<int>(rule.wHour, 23), std::min<int>(rule.wMinute, 59),
                                 std::min<int>(rule.wSecond, 59),
                                 std::min<int>(rule.wMilliseconds, 999)));
}

// Which time the rules put in force at a UTC moment. Worked out here rather than asked of the
// system: SystemTimeToTzSpecificLocalTimeEx is missing from some Windows environments.
TTimeZoneState StateAt(const TTimeZoneInformation& zone, TDateTimeValue utc) {
  // Without both rules there are no two transitions to compare, so the state is unknown.
  if (zone.DaylightDate.wMonth == 0 || zone.StandardDate.wMonth == 0) return kTimeZoneUnknown;
  // Everything on the zone's standard-time clock: daylight time begins at a standard-time
  // wall-clock moment, standard time at a daylight-time one.
  constexpr int64_t kMinute = 60000;
  // Windows biases are the minutes UTC is ahead of local time; with Bias -60 and StandardBias 0,
  // 12:00 UTC is 13:00 on this clock.
  const int64_t clock = Milliseconds(utc) - (zone.Bias + zone.StandardBias) * kMinute;
  // The year is taken on the local clock, so in a zone east of UTC the last hour of a UTC year
  // already uses the next year's rules.
  const int year = DecodeDateTime(static_cast<double>(clock) / 86400000.0).Year;
  const int64_t daylightBegins = At(year, zone.DaylightDate);
  // The standard date is read on the daylight clock; adding DaylightBias minus StandardBias moves
  // it to the standard clock, so with -60 and 0 a 03:00 change becomes 02:00.
  const int64_t standardBegins =
      At(year, zone.StandardDate) + (zone.DaylightBias - zone.StandardBias) * kMinute;
  // When daylight begins earlier in the year it lasts between the two moments; otherwise it lies
  // outside the span from the standard change to the daylight change, across the turn of the year.
  const bool daylight = daylightBegins < standardBegins
                            ? daylightBegins <= clock && clock < standardBegins
                            : !(standardBegins <= clock && clock < daylightBegins);
  return daylight ? kTimeZoneDaylight : kTimeZoneStandard;
}

// The zone's "Display" text from the registry, as the time-zone settings show it.
std::string DisplayOf(const wchar_t* keyName) {
  const std::wstring key =
      std::wstring(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\") + keyName;
  wchar_t text[256] = {};
  // Size is in bytes; a value longer than the buffer fails with ERROR_MORE_DATA and gives an empty
  // string.
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Display", RRF_RT_REG_SZ, nullptr, text,
                   &size) != ERROR_SUCCESS)
    return {};
  return Utf8(text, std::size(text));
}

std::vector<TRegistryTimeZone> BuildRegistry() {
  // Every entry's rules are those of the UTC year current when the list is built.
  const int year = DecodeDateTime(UTCNow()).Year;
  std::vector<TRegistryTimeZone> registry;
  // One structure is reused; each enumeration call overwrites it before it is read.
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  for (DWORD i = 0; EnumDynamicTimeZoneInformation(i, &zone) == ERROR_SUCCESS; ++i) {
    TRegistryTimeZone entry;
    entry.KeyName = Utf8(zone.TimeZoneKeyName, std::size(zone.TimeZoneKeyName));
    entry.Tzi = RulesForYear(zone, year);
    entry.Std = entry.Tzi.StandardName;
    entry.Dlt = entry.Tzi.DaylightName;
    entry.Display = DisplayOf(zone.TimeZoneKeyName);
    if (entry.Display.empty()) entry.Display = entry.KeyName;
    registry.push_back(std::move(entry));
  }
  // Ordered by the UTF-8 bytes of the key names, not by enumeration order.
  std::sort(
      registry.begin(), registry.end(),
      [](const TRegistryTimeZone& a, const TRegistryTimeZone& b) { return a.KeyName < b.KeyName; });
  return registry;
}

}  // namespace

TTimeZoneInformation TimeZoneInformationOf(const std::string& zoneID, TDateTimeValue utcNow,
                                           TTimeZoneState* state) {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  TTimeZoneInformation info;
  // An ID that no zone matches yields UTC names, with the other fields as TTimeZoneInformation
  // starts them.
  if (FindZone(zoneID, zone)) {
    // The rules are for utcNow's UTC year, while StateAt picks its year on the zone's local clock.
    info = RulesForYear(zone, DecodeDateTime(utcNow).Year);
  } else {
    info.StandardName = info.DaylightName = "Coordinated Universal Time";
  }
  if (state != nullptr) *state = StateAt(info, utcNow);
  return info;
}

const std::vector<TRegistryTimeZone>& TimeZoneRegistry() {
  // Built on the first call only, with one initialisation across threads; later calls keep that
  // first year's rules for the life of the process.
  static const std::vector<TRegistryTimeZone> registry = BuildRegistry();
  return registry;
}

TDateTimeValue LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return EncodeDateTime(
      {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds});
}
