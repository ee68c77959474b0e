/*
 * Builds a lazily made table of 75 zones indexed by ID. Each row takes its names from kNames, a
 * base bias parsed from the English name's "(GMT±hh:mm)" prefix, and daylight transition rules
 * copied from RuleGroups onto the IDs each group lists. Conversions look up a row, decide from its
 * rules whether the given moment is in daylight time, and add the resulting minutes. TTimeZones
 * picks the name language and the default local zone from the user's locale ID, and records the
 * first row matching the computer's own zone. The Display methods follow TimeDisplayMode: 0 passes
 * UTC through, 1 converts to localTimeZoneID, and anything else gives 0 or an empty string.
 */
#include "i18n/time_zones.h"

#include <cmath>
#include <stdexcept>

#include "i18n/locale_services.h"

namespace {

// One row of display names, one per zone; its position in kNames is the zone ID that Table and
// timeZoneNames also use.
struct TNames {
  const char* polish;
  const char* english;
};

// Entry order is the zone ID, so moving a line renumbers that zone and shifts the meaning of the
// IDs in RuleGroups and of the defaults 16 and 30. Only the English name's prefix is parsed for
// the bias; the Polish prefix is display only.
const TNames kNames[kZoneCount] = {
    {"(GMT+04:30) Kabul", "(GMT+04:30) Kabul"},
    {"(GMT-09:00) Alaska", "(GMT-09:00) Alaska"},
    {"(GMT+03:00) Kuwejt, Rijad", "(GMT+03:00) Kuwejt, Riad"},
    {"(GMT+04:00) Abu Zabi, Maskat", "(GMT+04:00) Abu Dabi, Maskat"},
    {"(GMT+03:00) Bagdad", "(GMT+03:00) Baghdad"},
    {"(GMT-04:00) Czas atlantycki (Kanada)", "(GMT-04:00) Atlantic time (Canada)"},
    {"(GMT+09:30) Darwin", "(GMT+09:30) Darwin"},
    {"(GMT+10:00) Canberra, Melbourne, Sydney", "(GMT+10:00) Canberra, Melbourne, Sydney"},
    {"(GMT-01:00) Azory", "(GMT-01:00) Azores"},
    {"(GMT-06:00) Saskatchewan", "(GMT-06:00) Saskatchewan"},
    {"(GMT-01:00) Republika Zielonego Przylądka", "(GMT-01:00) Cape Verde Islands"},
    {"(GMT+04:00) Baku, Tbilisi, Erywań", "(GMT+04:00) Baku, Tbilisi, Erewan"},
    {"(GMT+09:30) Adelaide", "(GMT+09:30) Adelaide"},
    {"(GMT-06:00) Ameryka Środkowa", "(GMT-06:00) Central America"},
    {"(GMT+06:00) Astana, Dhaka", "(GMT+06:00) Astana, Dakka"},
    {"(GMT+01:00) Belgrad, Bratysława, Budapeszt, Lublana, Praga",
     "(GMT+01:00) Belgrade, Bratislava, Budapest, Lublana, Prague"},
    {"(GMT+01:00) Sarajewo, Skopie, Warszawa, Zagrzeb",
     "(GMT+01:00) Sarajevo, Skopie, Warsaw, Zagreb"},
    {"(GMT+11:00) Magadan, Wyspy Salomona, Nowa Kaledonia",
     "(GMT+11:00) Magadan, Salomon Islands, New Caledonia"},
    {"(GMT-06:00) Stany Zjednoczone i Kanada (czas środkowy)",
     "(GMT-06:00) USA and Canada (middle time)"},
    {"(GMT+08:00) Pekin, Chongqing, Hongkong, Urumczi",
     "(GMT+08:00) Pekin, Chongping, Hongkong, Urumqi"},
    {"(GMT-12:00) Międzynarodowa linia zmiany daty (zachód)",
     "(GMT-12:00) International Date Line West"},
    {"(GMT+03:00) Nairobi", "(GMT+03:00) Nairobi"},
    {"(GMT+10:00) Brisbane", "(GMT+10:00) Brisbane"},
    {"(GMT+02:00) Bukareszt", "(GMT+02:00) Bucharest"},
    {"(GMT-03:00) Brazylia", "(GMT-03:00) Brasil"},
    {"(GMT-05:00) Stany Zjednoczone i Kanada (czas wschodni)",
     "(GMT-05:00) USA and Canada (Eastern Standard)"},
    {"(GMT+02:00) Kair", "(GMT+02:00) Cairo"},
    {"(GMT+05:00) Jekaterynburg", "(GMT+05:00) Jekaterinburg"},
    {"(GMT+12:00) Fidżi, Kamczatka, Wyspy Marshalla",
     "(GMT+12:00) Fiji, Kamchatka, Marshall Islands"},
    {"(GMT+02:00) Helsinki, Kijów, Ryga, Sofia, Tallin, Wilno",
     "(GMT+02:00) Helsinki, Kiev, Riga, Sofia, Talin, Vilnius"},
    {"(GMT) Czas uniwersalny Greenwich: Dublin, Edynburg, Lizbona, Londyn",
     "(GMT) Greenwich Mean: Dublin, Edinburgh, Lisbon, London"},
    {"(GMT-03:00) Grenlandia", "(GMT-03:00) Greenland"},
    {"(GMT) Casablanca, Monrovia", "(GMT) Casablanca, Monrovia"},
    {"(GMT+02:00) Ateny, Bejrut, Stambuł, Mińsk", "(GMT+02:00) Athens, Beirut, Istanbul, Minsk"},
    {"(GMT-10:00) Hawaje", "(GMT-10:00) Hawaii"},
    {"(GMT+05:30) Ćennaj, Kalkuta, Bombaj, Nowe Delhi",
     "(GMT+05:30) Chennai, Calcutta, Bombay, New Delhi"},
    {"(GMT+03:30) Teheran", "(GMT+03:30) Tehran"},
    {"(GMT+02:00) Jerozolima", "(GMT+02:00) Jerusalem"},
    {"(GMT+09:00) Seul", "(GMT+09:00) Seoul"},
    {"(GMT-06:00) Guadalajara, Meksyk, Monterrey",
     "(GMT-06:00) Guadalajara, Mexico City, Monterrey"},
    {"(GMT-07:00) Chihuahua, La Paz, Mazatlan", "(GMT-07:00) Chihuahua, La Paz, Mazatlan"},
    {"(GMT-02:00) Środkowy Atlantyk", "(GMT-02:00) Middle Atlantic"},
    {"(GMT-07:00) Stany Zjednoczone i Kanada (czas górski)",
     "(GMT-07:00) USA and Canada (Mountain Standard)"},
    {"(GMT+06:30) Rangun", "(GMT+06:30) Rangun"},
    {"(GMT+06:00) Ałmaty, Nowosybirsk", "(GMT+06:00) Alma-Ata, Nowosybirsk"},
    {"(GMT+05:45) Katmandu", "(GMT+05:45) Katmandu"},
    {"(GMT+12:00) Auckland, Wellington", "(GMT+12:00) Auckland, Wellington"},
    {"(GMT-03:30) Nowa Fundlandia", "(GMT-03:30) Newfoundland"},
    {"(GMT+08:00) Irkuck, Ułan Bator", "(GMT+08:00) Irkutsk, Ulan Bator"},
    {"(GMT+07:00) Krasnojarsk", "(GMT+07:00) Krasnoyarsk"},
    {"(GMT-04:00) Santiago", "(GMT-04:00) Santiago"},
    {"(GMT-08:00) Stany Zjednoczone i Kanada (czas pacyficzny); Tijuana",
     "(GMT-08:00) USA and Canada (Pacific Standard); Tijuana"},
    {"(GMT+01:00) Bruksela, Kopenhaga, Madryt, Paryż",
     "(GMT+01:00) Brussels, Copenhagen, Madrid, Paris"},
    {"(GMT+03:00) Moskwa, Sankt Petersburg, Wołgograd",
     "(GMT+03:00) Moscow, Sankt Petersburg, Volgograd"},
    {"(GMT-03:00) Buenos Aires, Georgetown", "(GMT-03:00) Buenos Aires, Georgetown"},
    {"(GMT-05:00) Bogota, Lima, Quito", "(GMT-05:00) Bogota, Lima, Quito"},
    {"(GMT-04:00) Caracas, La Paz", "(GMT-04:00) Caracas, La Paz"},
    {"(GMT-11:00) Midway, Samoa", "(GMT-11:00) Midway Islands, Samoa"},
    {"(GMT+07:00) Bangkok, Dżakarta, Hanoi", "(GMT+07:00) Bangkok, Djakarta, Hanoi"},
    {"(GMT+08:00) Kuala Lumpur, Singapur", "(GMT+08:00) Kuala Lumpur, Singapore"},
    {"(GMT+02:00) Harare, Pretoria", "(GMT+02:00) Harare, Pretoria"},
    {"(GMT+06:00) Sri Dźajawardanapura", "(GMT+06:00) Sri Jayawardenepura"},
    {"(GMT+08:00) Tajpej", "(GMT+08:00) Taipei"},
    {"(GMT+10:00) Hobart", "(GMT+10:00) Hobart"},
    {"(GMT+09:00) Osaka, Sapporo, Tokio", "(GMT+09:00) Osaka, Sapporo, Tokyo"},
    {"(GMT+13:00) Nuku'alofa", "(GMT+13:00) Nuku'alofa"},
    {"(GMT-05:00) Indiana (czas wschodni)", "(GMT-05:00) Indiana (Eastern Standard)"},
    {"(GMT-07:00) Arizona", "(GMT-07:00) Arizona"},
    {"(GMT+10:00) Władywostok", "(GMT+10:00) Vladivostok"},
    {"(GMT+08:00) Perth", "(GMT+08:00) Perth"},
    {"(GMT+01:00) Afryka Środkowo-Zachodnia", "(GMT+01:00) Middlewest Africa"},
    {"(GMT+01:00) Amsterdam, Berlin, Berno, Rzym, Sztokholm, Wiedeń",
     "(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna"},
    {"(GMT+05:00) Islamabad, Karaczi, Taszkent", "(GMT+05:00) Islamabad, Karachi, Tashkent"},
    {"(GMT+10:00) Guam, Port Moresby", "(GMT+10:00) Guam, Port Moresby"},
    {"(GMT+09:00) Jakuck", "(GMT+09:00) Yakutsk"},
};

// Weekday numbers counted from Sun = 0; only the days the rules below use are named.
enum : uint16_t { Sun = 0, Tue = 2, Wed = 3, Fri = 5, Sat = 6 };
enum : uint16_t { Last = 5 };

// Packs one yearly transition into a TSystemTime from a month, a weekday, an occurrence within the
// month and an hour, with every field after the hour zero.
constexpr TSystemTime Rule(uint16_t month, uint16_t weekday, uint16_t occurrence, uint16_t hour) {
  return TSystemTime{0, month, weekday, occurrence, hour, 0, 0, 0};
}

// Transition rules shared by several zones: BuildTable copies standard and daylight onto every row
// whose ID is in ids.
struct TRuleGroup {
  TSystemTime standard;
  TSystemTime daylight;
  std::vector<int> ids;
};

// Built once, on the first call. Each id must be below kZoneCount, since BuildTable indexes rows
// with it unchecked. An ID listed in two groups keeps the later group's rules. An ID in no group
// keeps zeroed dates, which getLocalToUTCDelta treats as no daylight time.
const std::vector<TRuleGroup>& RuleGroups() {
  static const std::vector<TRuleGroup> groups = {
      {Rule(10, Sun, Last, 3),
       Rule(3, Sun, Last, 2),
       {8, 11, 15, 16, 27, 33, 44, 48, 49, 52, 53, 68, 71, 74}},
      {Rule(10, Sun, Last, 2), Rule(4, Sun, 1, 2), {1, 5, 18, 25, 31, 39, 40, 42, 47, 51}},
      {Rule(10, Sun, 1, 4), Rule(4, Sun, 1, 3), {4}},
      {Rule(3, Sun, Last, 3), Rule(10, Sun, Last, 2), {7, 12}},
      {Rule(10, Sun, Last, 1), Rule(3, Sun, Last, 0), {23}},
      {Rule(2, Sun, 2, 2), Rule(10, Sun, 3, 2), {24}},
      {Rule(9, Wed, Last, 2), Rule(5, Fri, 1, 2), {26}},
      {Rule(10, Sun, Last, 4), Rule(3, Sun, Last, 3), {29}},
      {Rule(10, Sun, Last, 2), Rule(3, Sun, Last, 1), {30}},
      {Rule(9, Tue, 4, 2), Rule(3, Sun, 1, 2), {36}},
      {Rule(9, Sun, Last, 2), Rule(3, Sun, Last, 2), {41}},
      {Rule(3, Sun, 3, 2), Rule(10, Sun, 1, 2), {46}},
      {Rule(3, Sat, 2, 0), Rule(10, Sat, 2, 0), {50}},
      {Rule(3, Sun, Last, 3), Rule(10, Sun, 1, 2), {63}},
  };
  return groups;
}

// "(GMT+04:30) ..." -> -270, "(GMT) ..." -> 0.
int32_t BiasOfName(const std::string& name) {
  // Relies on the fixed "(GMT±hh:mm)" layout: the size check keeps substr(8, 2) inside the string,
  // and a name with no sign after "GMT" counts as offset 0. Positions 5-6 hold the hours and 8-9
  // the minutes; std::stoi throws if they hold no digits.
  if (name.size() < 11 || (name[4] != '+' && name[4] != '-')) return 0;
  const int32_t minutes = std::stoi(name.substr(5, 2)) * 60 + std::stoi(name.substr(8, 2));
  // The bias is what is added to local time to reach UTC, so offsets east of GMT give a negative
  // bias; "(GMT-03:30)" gives 210.
  return name[4] == '+' ? -minutes : minutes;
}

std::vector<TZoneRow> BuildTable() {
  // Rows start without daylight rules: StandardBias 0, DaylightBias -60 and zeroed transition
  // dates. The group loop then adds dates only to the IDs it lists.
  std::vector<TZoneRow> rows(kZoneCount);
  for (int id = 0; id < kZoneCount; ++id) {
    // With Bias -60 from "(GMT+01:00)", a zone in daylight time gets -60 + -60 = -120 minutes to
    // UTC.
    rows[id] = {kNames[id].polish, kNames[id].english, BiasOfName(kNames[id].english), 0, -60,
                TSystemTime{},     TSystemTime{}};
  }
  for (const TRuleGroup& g : RuleGroups()) {
    for (int id : g.ids) {
      rows[id].StandardDate = g.standard;
      rows[id].DaylightDate = g.daylight;
    }
  }
  return rows;
}

const std::vector<TZoneRow>& Table() {
  // Function-local static, built on the first call under C++11's thread-safe initialization and
  // shared by every TTimeZones.
  static const std::vector<TZoneRow> table = BuildTable();
  return table;
}

// Orders moments within one year: day < 32, hour < 24 and minute < 60 keep the fields from
// overlapping. Month 3, day 30, hour 2 gives ((3*32+30)*24+2)*60 = 181560. The year is left out,
// so comparisons only hold between moments of the same year.
int64_t Key(int month, int day, int hour, int minute) {
  return ((static_cast<int64_t>(month) * 32 + day) * 24 + hour) * 60 + minute;
}

// The date-time value counts days, so minutes are divided by 1440; -120 minutes shifts it by about
// -0.0833.
TDateTimeValue AddMinutes(TDateTimeValue dt, int32_t minutes) { return dt + minutes / 1440.0; }

}  // namespace

// at() throws std::out_of_range for an ID outside 0..74; a negative ID becomes a huge size_t and
// is caught the same way.
const TZoneRow& ZoneRow(int32_t timeZoneID) { return Table().at(static_cast<size_t>(timeZoneID)); }

// Delegates with the locale ID that UserDefaultLCID reports.
TTimeZones::TTimeZones() : TTimeZones(UserDefaultLCID()) {}

TTimeZones::TTimeZones(uint32_t userDefaultLCID) {
  // Format settings always come from locale 1045, whatever language the names use.
  PLFormatSettings = FormatSettingsOf(1045);
  // Only exactly 1045 selects the Polish names (0); every other locale gets English (1).
  langVersion = userDefaultLCID == 1045 ? 0 : 1;
  // Runs before localTimeZoneID is set, and fills the names in table order, so a name's index is
  // its zone ID.
  reloadTimeZoneNames();
  // The local zone is chosen by language alone, not by the computer's zone.
  localTimeZoneID = langVersion == 0 ? 16 : 30;
  // Takes the computer's zone rules at this moment. A row matches only if all three biases and
  // both transition dates are equal. The loop stops at the first match, so among identical rows
  // the lowest ID wins, and matchingRowID_ stays -1 when no row matches.
  const TTimeZoneInformation here = TimeZoneInformationOf({}, UTCNow());
  for (int id = 0; id < kZoneCount; ++id) {
    const TZoneRow& row = Table()[id];
    if (row.Bias == here.Bias && row.StandardBias == here.StandardBias &&
        row.DaylightBias == here.DaylightBias && row.StandardDate == here.StandardDate &&
        row.DaylightDate == here.DaylightDate) {
      matchingRowID_ = id;
      break;
    }
  }
}

void TTimeZones::reloadTimeZoneNames() {
  // Cleared first, so a second call replaces the names instead of appending 75 more.
  timeZoneNames.clear();
  // An out-of-range language is reset to English in the member itself, so later calls also see 1.
  if (langVersion < 0 || langVersion > 1) langVersion = 1;
  for (const TZoneRow& row : Table())
    timeZoneNames.emplace_back(langVersion == 0 ? row.PolishName : row.EnglishName);
}

std::string TTimeZones::getLocalTimeZoneName() const {
  // at() throws std::out_of_range when localTimeZoneID lies outside the loaded names.
  return timeZoneNames.at(static_cast<size_t>(localTimeZoneID));
}

TDateTimeValue TTimeZones::getUTCTimeAsDateTime() const { return UTCNow(); }

std::string TTimeZones::getUTCTimeAsString(const std::string& outputFormat) const {
  return FormatDateTime(outputFormat, UTCNow());
}

int32_t TTimeZones::getLocalToUTCDelta(int32_t timeZoneID, TDateTimeValue dt) const {
  const TZoneRow& zone = ZoneRow(timeZoneID);
  // No daylight month means no transitions, so the zone keeps Bias + StandardBias all year.
  if (zone.DaylightDate.wMonth == 0) return zone.Bias + zone.StandardBias;
  const TDateTimeParts p = DecodeDateTime(dt);
  const int64_t at = Key(p.Month, p.Day, p.Hour, p.Minute);
  const TSystemTime& d = zone.DaylightDate;
  const TSystemTime& s = zone.StandardDate;
  // Both transitions are computed for dt's own year through TransitionDay, then compared with dt
  // as Key values within that year.
  const int64_t daylight = Key(d.wMonth, TransitionDay(p.Year, d), d.wHour, d.wMinute);
  const int64_t standard = Key(s.wMonth, TransitionDay(p.Year, s), s.wHour, s.wMinute);
  bool inDaylight;
  // When daylight starts earlier in the year than standard, daylight runs from the daylight
  // transition up to, but not including, the standard one. Otherwise daylight wraps the year end,
  // as for IDs 7 and 12 (standard in month 3, daylight in month 10), and covers every moment
  // outside [standard, daylight).
  if (daylight < standard)
    inDaylight = daylight <= at && at < standard;
  else
    inDaylight = !(standard <= at && at < daylight);
  // For ID 16 in month 7: Bias -60 + DaylightBias -60 = -120, so local 14:00 becomes 12:00 UTC.
  return zone.Bias + (inDaylight ? zone.DaylightBias : zone.StandardBias);
}

int32_t TTimeZones::getUTCToLocalDelta(int32_t timeZoneID, TDateTimeValue dt) const {
  // The local-to-UTC delta negated, computed from the same dt, so the daylight test runs on
  // whatever value the caller passes.
  return -getLocalToUTCDelta(timeZoneID, dt);
}

TDateTimeValue TTimeZones::convertLocalTimeToUTC(int32_t timeZoneID, TDateTimeValue dt) const {
  return AddMinutes(dt, getLocalToUTCDelta(timeZoneID, dt));
}

TDateTimeValue TTimeZones::convertUTCToLocalTime(int32_t timeZoneID, TDateTimeValue dt) const {
  return AddMinutes(dt, getUTCToLocalDelta(timeZoneID, dt));
}

TDateTimeValue TTimeZones::DisplayCurrentTimeAsDateTime() const {
  // Modes other than 0 and 1 give the value 0 here, and an empty string in the string forms below.
  if (TimeDisplayMode == 0) return UTCNow();
  if (TimeDisplayMode == 1) return LocalNow();
  return 0;
}

std::string TTimeZones::DisplayCurrentTimeAsString(const std::string& outputFormat) const {
  if (TimeDisplayMode != 0 && TimeDisplayMode != 1) return {};
  return FormatDateTime(outputFormat, DisplayCurrentTimeAsDateTime());
}

TDateTimeValue TTimeZones::DisplayTimeAsDateTime(TDateTimeValue utcTime) const {
  if (TimeDisplayMode == 0) return utcTime;
  // Mode 1 always converts to localTimeZoneID, the zone chosen by language, not to matchingRowID.
  if (TimeDisplayMode == 1) return convertUTCToLocalTime(localTimeZoneID, utcTime);
  return 0;
}

TDateTimeValue TTimeZones::DisplayTimeAsDateTime(const std::string& utcTime) const {
  // The mode is checked before parsing, so with an unknown mode a malformed text gives 0 instead
  // of throwing.
  if (TimeDisplayMode != 0 && TimeDisplayMode != 1) return 0;
  return DisplayTimeAsDateTime(TimeTextToDateTime(utcTime));
}

std::string TTimeZones::DisplayTimeAsString(TDateTimeValue utcTime,
                                            const std::string& outputFormat) const {
  if (TimeDisplayMode != 0 && TimeDisplayMode != 1) return {};
  return FormatDateTime(outputFormat, DisplayTimeAsDateTime(utcTime));
}

std::string TTimeZones::DisplayTimeAsString(const std::string& utcTime,
                                            const std::string& outputFormat) const {
  // Checked before parsing here as well, so the text is not read when nothing would be shown.
  if (TimeDisplayMode != 0 && TimeDisplayMode != 1) return {};
  return FormatDateTime(outputFormat, DisplayTimeAsDateTime(utcTime));
}

TDateTimeValue TimeTextToDateTime(const std::string& text) {
  // Reads a fixed-width field. A start past the end hands TextToInt32 an empty string, and substr
  // shortens a field that runs past the end.
  auto part = [&](size_t from, size_t count) {
    return TextToInt32(from < text.size() ? text.substr(from, count) : std::string());
  };
  TDateTimeParts p;
  // Only the digit positions are read; the characters at 4, 7, 10, 13 and 16 are never checked.
  p.Year = part(0, 4);
  p.Month = part(5, 2);
  p.Day = part(8, 2);
  // A text of exactly 19 characters adds the time from 11, 14 and 17; any other length leaves
  // hour, minute and second as TDateTimeParts sets them.
  if (text.size() == 19) {
    p.Hour = part(11, 2);
    p.Minute = part(14, 2);
    p.Second = part(17, 2);
  }
  return EncodeDateTime(p);
}

TTimeZones& TimeZones() {
  // Constructed on the first call under C++11's thread-safe static initialization, then shared.
  static TTimeZones zones;
  return zones;
}
