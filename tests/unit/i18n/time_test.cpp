/*
 * Checks date-time values and their text, the numbered time-zone table with its conversions and
 * display modes, and zone rules and names read from the system zone registry. At builds every test
 * moment. TTimeZones takes a language ID, which picks the zone names, the local zone and
 * langVersion. Its deltas are in minutes, and its display mode decides whether values come back as
 * given, converted, or blank.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "i18n/date_time_text.h"
#include "i18n/local_info.h"
#include "i18n/time_zones.h"
#include "test_locale.h"

namespace {

// Seconds default to 0 and the last part is always 0, so At(2013, 4, 5, 15, 7) is 15:07:00.
TDateTimeValue At(int y, int mo, int d, int h, int mi, int s = 0) {
  return EncodeDateTime({y, mo, d, h, mi, s, 0});
}

}  // namespace

TEST(DateTimeText, UsesTheTimeSeparatorOfTheSettings) {
  TFormatSettings colon;
  TFormatSettings stop;
  stop.TimeSeparator = ".";
  const TDateTimeValue dt = At(2013, 4, 5, 9, 7, 3);
  EXPECT_EQ(DateTimeToText(dt, colon), "2013-04-05 09:07:03");
  EXPECT_EQ(DateTimeToText(dt, stop), "2013-04-05 09.07.03");
  // Half a second past 09:07:03 shows as zzz 500. One-letter fields drop leading zeros, the quoted
  // "hh" is copied as it stands, and '/' prints as the date separator, the '-' seen in the line
  // above.
  EXPECT_EQ(FormatDateTime("d/m/yy h:n:s zzz \"hh\"", At(2013, 4, 5, 9, 7, 3) + 0.5 / 86400, stop),
            "5-4-13 9.7.3 500 hh");
  // am/pm puts hh on the 12-hour clock, so 15:07 gives 03 and PM.
  EXPECT_EQ(FormatDateTime("hh:nn am/pm", At(2013, 4, 5, 15, 7), colon), "03:07 PM");
  EXPECT_EQ(FormatSettingsOf(1045).TimeSeparator, ":");
}

TEST(DateTimeText, EncodeAndDecode) {
  // The serial date counts days from 1899-12-30, which is 0; 2013-04-05 is 41369.
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_DOUBLE_EQ(EncodeDate(2013, 4, 5), 41369);
  // Out-of-range parts throw instead of rolling over: 2013 has no February 29.
  EXPECT_THROW(EncodeDate(2013, 2, 29), std::invalid_argument);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), std::invalid_argument);
  const TDateTimeParts p = DecodeDateTime(At(2013, 12, 31, 23, 59, 59));
  EXPECT_EQ(p.Year, 2013);
  EXPECT_EQ(p.Month, 12);
  EXPECT_EQ(p.Day, 31);
  EXPECT_EQ(p.Second, 59);
}

// Every row shares daylight bias -60 and sets both change dates or neither. The Polish name must
// match the English one up to the first ')'; if there is no ')', npos + 1 wraps to 0 and that
// check passes trivially.
TEST(TimeZones, TableMatchesItsNames) {
  for (int id = 0; id < kZoneCount; ++id) {
    const TZoneRow& row = ZoneRow(id);
    const std::string en = row.EnglishName, pl = row.PolishName;
    const size_t close = en.find(')');
    EXPECT_EQ(pl.substr(0, close + 1), en.substr(0, close + 1)) << id;
    EXPECT_EQ(row.StandardBias, 0);
    EXPECT_EQ(row.DaylightBias, -60);
    EXPECT_EQ(row.StandardDate.wMonth == 0, row.DaylightDate.wMonth == 0) << id;
  }
  // Bias has the sign of the local-to-UTC delta, as zone 0's -270 in the next test shows.
  EXPECT_EQ(ZoneRow(0).Bias, -270);
  EXPECT_EQ(ZoneRow(1).Bias, 540);
  EXPECT_EQ(ZoneRow(30).Bias, 0);
  EXPECT_EQ(ZoneRow(47).Bias, 210);
  EXPECT_STREQ(ZoneRow(16).PolishName, "(GMT+01:00) Sarajewo, Skopie, Warszawa, Zagrzeb");
  EXPECT_STREQ(ZoneRow(26).PolishName, "(GMT+02:00) Kair");
}

// The moments are local times. Zone 16 goes to -120 at 02:00 on 2013-03-31 and back at 03:00 on
// 2013-10-27. Zone 7 is -660 until 02:59 on March 31 and -600 from 03:00, so its daylight time
// spans the new year.
TEST(TimeZones, LocalToUtcDeltas) {
  const TTimeZones zones(2057);
  struct Case {
    int zone;
    TDateTimeValue dt;
    int delta;
  };
  const Case cases[] = {
      {16, At(2013, 1, 15, 12, 0), -60},   {16, At(2013, 7, 1, 12, 0), -120},
      {16, At(2013, 3, 31, 1, 59), -60},   {16, At(2013, 3, 31, 2, 0), -120},
      {16, At(2013, 10, 27, 2, 59), -120}, {16, At(2013, 10, 27, 3, 0), -60},
      {0, At(2013, 1, 15, 12, 0), -270},   {0, At(2013, 7, 1, 12, 0), -270},
      {7, At(2013, 1, 15, 12, 0), -660},   {7, At(2013, 7, 1, 12, 0), -600},
      {7, At(2013, 12, 31, 23, 59), -660}, {7, At(2013, 3, 31, 2, 59), -660},
      {7, At(2013, 3, 31, 3, 0), -600},    {25, At(2013, 4, 7, 2, 0), 240},
      {25, At(2013, 4, 6, 12, 0), 300},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zones.getLocalToUTCDelta(c.zone, c.dt), c.delta)
        << c.zone << " " << DateTimeToText(c.dt, TFormatSettings{});
    EXPECT_EQ(zones.getUTCToLocalDelta(c.zone, c.dt), -c.delta);
  }
  // Zone 16 in July is at -120, so 10:00 UTC shows as 12:00; in January it is at -60, so 12:00
  // local is 11:00 UTC.
  const TDateTimeValue local = zones.convertUTCToLocalTime(16, At(2013, 7, 1, 10, 0));
  EXPECT_EQ(DateTimeToText(local, TFormatSettings{}), "2013-07-01 12:00:00");
  const TDateTimeValue utc = zones.convertLocalTimeToUTC(16, At(2013, 1, 15, 12, 0));
  EXPECT_EQ(DateTimeToText(utc, TFormatSettings{}), "2013-01-15 11:00:00");
}

// 1045 gives langVersion 0, local zone 16 and 75 Polish names. 1031 gives langVersion 1, with zone
// 30 as both local and UTC zone. An unknown langVersion reloads as 1, with English names.
TEST(TimeZones, CreateByUserLanguage) {
  const TTimeZones polish(1045);
  EXPECT_EQ(polish.langVersion, 0);
  EXPECT_EQ(polish.getLocalTimeZoneID(), 16);
  EXPECT_EQ(polish.getLocalTimeZoneName(), "(GMT+01:00) Sarajewo, Skopie, Warszawa, Zagrzeb");
  ASSERT_EQ(polish.timeZoneNames.size(), 75u);
  const TTimeZones other(1031);
  EXPECT_EQ(other.langVersion, 1);
  EXPECT_EQ(other.getLocalTimeZoneID(), 30);
  EXPECT_EQ(other.getUTCTimeZoneID(), 30);
  EXPECT_EQ(other.getLocalTimeZoneName(),
            "(GMT) Greenwich Mean: Dublin, Edinburgh, Lisbon, London");
  TTimeZones odd(1045);
  odd.langVersion = 7;
  odd.reloadTimeZoneNames();
  EXPECT_EQ(odd.langVersion, 1);
  EXPECT_EQ(odd.timeZoneNames[26], "(GMT+02:00) Cairo");
}

// Mode 0 returns values as given, and a date text with a time parses to the date alone. In LOC
// mode an ISO text is read as UTC and shown in zone 16, two hours on in July.
TEST(TimeZones, DisplayModes) {
  TTimeZones zones(1045);
  EXPECT_EQ(zones.GetTimeDisplayMode(), 0);
  const TDateTimeValue summer = At(2013, 7, 1, 10, 0);
  EXPECT_DOUBLE_EQ(zones.DisplayTimeAsDateTime(summer), summer);
  EXPECT_DOUBLE_EQ(zones.DisplayTimeAsDateTime("2013-07-01"), EncodeDate(2013, 7, 1));
  EXPECT_DOUBLE_EQ(zones.DisplayTimeAsDateTime("2013-07-01 10:00"), EncodeDate(2013, 7, 1));
  zones.SetLOCDisplayMode();
  EXPECT_EQ(zones.DisplayTimeAsString("2013-07-01T10:00:00", "yyyy-mm-dd hh:nn"),
            "2013-07-01 12:00");
  EXPECT_THROW(zones.DisplayTimeAsDateTime("2013-xx-01"), std::invalid_argument);
  // Mode 2 blanks every output, the current time included: 0 for values and empty text for
  // strings.
  zones.SetTimeDisplayMode(2);
  EXPECT_DOUBLE_EQ(zones.DisplayTimeAsDateTime(summer), 0);
  EXPECT_EQ(zones.DisplayTimeAsString(summer, "yyyy"), "");
  EXPECT_DOUBLE_EQ(zones.DisplayCurrentTimeAsDateTime(), 0);
  zones.SetUTCDisplayMode();
  const double before = UTCNow();
  const double shown = zones.DisplayCurrentTimeAsDateTime();
  EXPECT_GE(shown, before);
  EXPECT_LT(shown - before, 1.0);
}

// The registry entry a zone name comes from, or null.
const TRegistryTimeZone* EntryNamed(const std::string& display) {
  for (const TRegistryTimeZone& entry : TimeZoneRegistry())
    if (entry.Display == display) return &entry;
  return nullptr;
}

// Recurring rules in the order year, month, day of week, week of the month, hour and so on: year
// 0, the fifth (last) Sunday of October at 03:00, and of March at 02:00.
const TSystemTime kEuropeanStandardBegins{0, 10, 0, 5, 3, 0, 0, 0};
const TSystemTime kEuropeanDaylightBegins{0, 3, 0, 5, 2, 0, 0, 0};

// SystemZoneID takes an IANA and a registry name. TimeZoneInformationOf gives the zone's bias and
// rules, and reports through state whether the given UTC moment is standard or daylight time.
TEST(LocalInfo, ZoneRulesAndNamesFromTheRegistry) {
  const char* const central = SystemZoneID("Europe/Warsaw", "Central European Standard Time");
  TTimeZoneState state = kTimeZoneUnknown;
  const TTimeZoneInformation warsaw = TimeZoneInformationOf(central, At(2013, 7, 1, 12, 0), &state);
  EXPECT_EQ(state, kTimeZoneDaylight);
  EXPECT_EQ(warsaw.Bias, -60);
  EXPECT_EQ(warsaw.StandardBias, 0);
  EXPECT_EQ(warsaw.DaylightBias, -60);
  EXPECT_EQ(warsaw.StandardDate, kEuropeanStandardBegins);
  EXPECT_EQ(warsaw.DaylightDate, kEuropeanDaylightBegins);
  EXPECT_EQ(warsaw.StandardName, "Central European Standard Time");

  // The hours either side of both changes, in UTC: daylight time from 01:00 on the last Sunday
  // of March to 01:00 on the last Sunday of October (2013: the 31st and the 27th).
  const std::pair<TDateTimeValue, TTimeZoneState> moments[] = {
      {At(2013, 1, 15, 12, 0), kTimeZoneStandard}, {At(2013, 3, 31, 0, 59), kTimeZoneStandard},
      {At(2013, 3, 31, 1, 0), kTimeZoneDaylight},  {At(2013, 10, 27, 0, 59), kTimeZoneDaylight},
      {At(2013, 10, 27, 1, 0), kTimeZoneStandard}, {At(2013, 12, 31, 23, 0), kTimeZoneStandard},
  };
  for (const auto& [utc, expected] : moments) {
    TimeZoneInformationOf(central, utc, &state);
    EXPECT_EQ(state, expected) << DateTimeToText(utc);
  }

  // The name is that of a registry zone with the same rules.
  const TLocalInfo info(SystemZoneID("Europe/Zagreb", "Central European Standard Time"));
  // The name is found by rules. A copy that differs only in its daylight name, or whose standard
  // change moves to the fourth Sunday, matches no registry entry and gives an empty name.
  const std::string name = info.GetTimeZoneName(info.TimeZone);
  EXPECT_EQ(name.substr(0, 12), "(UTC+01:00) ");
  const TRegistryTimeZone* entry = EntryNamed(name);
  ASSERT_NE(entry, nullptr) << name;
  EXPECT_EQ(entry->Tzi.Bias, -60);
  EXPECT_EQ(entry->Tzi.StandardDate, kEuropeanStandardBegins);
  EXPECT_EQ(entry->Tzi.DaylightDate, kEuropeanDaylightBegins);
  TTimeZoneInformation renamed = info.TimeZone;
  renamed.DaylightName = "Other";
  EXPECT_EQ(info.GetTimeZoneName(renamed), "");
  TTimeZoneInformation moved = info.TimeZone;
  moved.StandardDate.wDay = 4;
  EXPECT_EQ(info.GetTimeZoneName(moved), "");

  const TLocalInfo utc(SystemZoneID("Etc/UTC", "UTC"));
  EXPECT_EQ(utc.TimeZone.Bias, 0);
  EXPECT_EQ(utc.TimeZone.DaylightDate.wMonth, 0);
  EXPECT_EQ(utc.GetTransitionTimeName(), "");
  EXPECT_EQ(utc.GetUTCTimeAsStr().size(), 19u);
}

// Daylight saving across the new year: the southern hemisphere's rules read the same way.
TEST(LocalInfo, SouthernZoneRules) {
  // Sydney's daylight time ends on the first Sunday of April at 03:00 and starts on the first
  // Sunday of October at 02:00, so January is daylight time and July is standard.
  const char* const sydney = SystemZoneID("Australia/Sydney", "AUS Eastern Standard Time");
  TTimeZoneState state = kTimeZoneUnknown;
  const TTimeZoneInformation zone = TimeZoneInformationOf(sydney, At(2013, 1, 15, 0, 0), &state);
  EXPECT_EQ(state, kTimeZoneDaylight);
  EXPECT_EQ(zone.Bias, -600);
  EXPECT_EQ(zone.DaylightBias, -60);
  EXPECT_EQ(zone.StandardDate, (TSystemTime{0, 4, 0, 1, 3, 0, 0, 0}));
  EXPECT_EQ(zone.DaylightDate, (TSystemTime{0, 10, 0, 1, 2, 0, 0, 0}));
  TimeZoneInformationOf(sydney, At(2013, 7, 1, 0, 0), &state);
  EXPECT_EQ(state, kTimeZoneStandard);
}
