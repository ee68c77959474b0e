/*
 * Builds the Windows-style zone descriptions from ICU. Describe turns an ICU zone into Bias and
 * names and, when ICU finds a standard and daylight rule pair near the given moment, into the two
 * transition rules via RuleOf. TimeZoneInformationOf opens the named or default zone for it.
 * BuildRegistry describes one zone for every Windows ID ICU maps, and TimeZoneRegistry builds that
 * list once.
 */
#include "i18n/local_info.h"

#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/dtrule.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tzrule.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <set>

namespace {

constexpr double kMsPerDay = 86400000.0;
// 1970-01-01 in days since 1899-12-30.
constexpr double kUnixEpochDays = 25569.0;

std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

double ToDateTime(UDate ms) { return ms / kMsPerDay + kUnixEpochDays; }
// Whole milliseconds: a moment given as days may fall a fraction short of a transition.
UDate ToUDate(TDateTimeValue dt) { return std::round((dt - kUnixEpochDays) * kMsPerDay); }

// Empty means ICU's default zone; an unknown ID gives ICU's unknown zone, which has offset zero.
std::unique_ptr<icu::TimeZone> OpenZone(const std::string& zoneID) {
  if (zoneID.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
  return std::unique_ptr<icu::TimeZone>(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID)));
}

std::string WindowsIDOf(const icu::TimeZone& tz) {
  icu::UnicodeString id, win;
  tz.getID(id);
  UErrorCode err = U_ZERO_ERROR;
  icu::TimeZone::getWindowsID(id, win, err);
  return U_SUCCESS(err) ? Utf8(win) : std::string();
}

// Only the first "Standard" is replaced: "Central European Standard Time" becomes "Central
// European Daylight Time", and other names come back unchanged.
std::string DaylightNameOf(std::string standardName) {
  const size_t at = standardName.find("Standard");
  if (at != std::string::npos) standardName.replace(at, 8, "Daylight");
  return standardName;
}

int DaysInMonth(int month) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return days[(month - 1) % 12];
}

// An ICU annual rule as a Windows transition rule.
TSystemTime RuleOf(const icu::AnnualTimeZoneRule& rule, int32_t rawOffset, int32_t savingsBefore) {
  const icu::DateTimeRule* r = rule.getRule();
  TSystemTime t;
  t.wMonth = static_cast<uint16_t>(r->getRuleMonth() + 1);
  int64_t ms = r->getRuleMillisInDay();
  // Windows rules are in wall-clock time. A standard-time rule gains the savings in force before
  // it, a UTC rule gains the raw offset as well, and the result then wraps into one day. A UTC
  // rule at 01:00 with raw +01:00 and no savings gives 02:00.
  if (r->getTimeRuleType() == icu::DateTimeRule::STANDARD_TIME) ms += savingsBefore;
  if (r->getTimeRuleType() == icu::DateTimeRule::UTC_TIME) ms += rawOffset + savingsBefore;
  ms = ((ms % 86400000) + 86400000) % 86400000;
  t.wHour = static_cast<uint16_t>(ms / 3600000);
  t.wMinute = static_cast<uint16_t>(ms / 60000 % 60);
  const int dow = r->getRuleDayOfWeek();  // ICU: 1 = Sunday
  t.wDayOfWeek = static_cast<uint16_t>(dow > 0 ? dow - 1 : 0);
  const int dom = r->getRuleDayOfMonth();
  switch (r->getDateRuleType()) {
    case icu::DateTimeRule::DOW: {
      const int week = r->getRuleWeekInMonth();
      // ICU gives -1 for the last week; it and anything past 4 become 5.
      t.wDay = static_cast<uint16_t>(week < 0 || week > 4 ? 5 : week);
      break;
    }
    case icu::DateTimeRule::DOW_GEQ_DOM:
      // "Weekday on or after day dom": dom 8 gives (8 - 1) / 7 + 1 = 2, the second occurrence.
      t.wDay = static_cast<uint16_t>(std::min(5, (dom - 1) / 7 + 1));
      break;
    case icu::DateTimeRule::DOW_LEQ_DOM:
      // "On or before day dom": a dom on the last or next-to-last day of the month, with February
      // counted as 29 days, gives 5, the last. Otherwise dom 14 gives 2.
      t.wDay = static_cast<uint16_t>(dom >= DaysInMonth(t.wMonth) - 1 ? 5 : std::max(1, dom / 7));
      break;
    default:  // a fixed day of month has no Windows form; take the week it falls in
      t.wDay = static_cast<uint16_t>(std::min(5, (dom - 1) / 7 + 1));
      t.wDayOfWeek = 0;
  }
  return t;
}

TTimeZoneInformation Describe(const icu::TimeZone& tz, UDate when, TTimeZoneState* state) {
  TTimeZoneInformation info;
  const std::string win = WindowsIDOf(tz);
  info.StandardName = win.empty() ? "Coordinated Universal Time" : win;
  info.DaylightName = DaylightNameOf(info.StandardName);
  const int32_t raw = tz.getRawOffset();
  // Bias is minus the offset in minutes: a raw offset of +3600000 ms gives -60.
  info.Bias = -raw / 60000;
  if (state != nullptr) *state = kTimeZoneUnknown;
  const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(&tz);
  if (basic == nullptr) return info;
  icu::InitialTimeZoneRule* initial = nullptr;
  icu::AnnualTimeZoneRule* std = nullptr;
  icu::AnnualTimeZoneRule* dst = nullptr;
  UErrorCode err = U_ZERO_ERROR;
  // The rules come back owned by the caller, hence the unique_ptrs. Without both annual rules the
  // dates stay zero with wMonth 0, and the state stays unknown.
  basic->getSimpleRulesNear(when, initial, std, dst, err);
  std::unique_ptr<icu::InitialTimeZoneRule> ownInitial(initial);
  std::unique_ptr<icu::AnnualTimeZoneRule> ownStd(std), ownDst(dst);
  if (U_SUCCESS(err) && std != nullptr && dst != nullptr) {
    const int32_t savings = dst->getDSTSavings();
    info.DaylightBias = -savings / 60000;
    // The standard rule fires while daylight savings are in force, so it gets them; the daylight
    // rule fires from standard time, so it gets 0.
    info.StandardDate = RuleOf(*std, raw, savings);
    info.DaylightDate = RuleOf(*dst, raw, 0);
    if (state != nullptr) {
      int32_t rawNow = 0, dstNow = 0;
      UErrorCode e2 = U_ZERO_ERROR;
      // Passing false means when is UTC. If the call fails, dstNow stays 0 and the state reads
      // standard.
      tz.getOffset(when, false, rawNow, dstNow, e2);
      *state = dstNow != 0 ? kTimeZoneDaylight : kTimeZoneStandard;
    }
  }
  return info;
}

std::string OffsetText(int32_t bias) {
  // Bias 0 gives "(UTC)", -60 gives "(UTC+01:00)" and 330 gives "(UTC-05:30)".
  if (bias == 0) return "(UTC)";
  const int32_t offset = -bias;
  const int32_t a = offset < 0 ? -offset : offset;
  char buf[24];
  std::snprintf(buf, sizeof buf, "(UTC%c%02d:%02d)", offset < 0 ? '-' : '+', a / 60, a % 60);
  return buf;
}

std::vector<TRegistryTimeZone> BuildRegistry() {
  // The set drops duplicate Windows IDs and keeps them in byte order, which gives the registry its
  // sorted order.
  std::set<std::string> ids;
  UErrorCode err = U_ZERO_ERROR;
  // Every canonical zone, not only those of a place: the Etc zones carry Windows zones of their
  // own ("UTC", "Dateline Standard Time", ...) that a computer may be set to.
  std::unique_ptr<icu::StringEnumeration> zones(
      icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL, nullptr, nullptr, err));
  if (U_FAILURE(err) || !zones) return {};
  while (const icu::UnicodeString* id = zones->snext(err)) {
    icu::UnicodeString win;
    UErrorCode e = U_ZERO_ERROR;
    icu::TimeZone::getWindowsID(*id, win, e);
    if (U_SUCCESS(e) && !win.isEmpty()) ids.insert(Utf8(win));
  }
  const UDate now = icu::Calendar::getNow();
  std::vector<TRegistryTimeZone> registry;
  for (const std::string& win : ids) {
    icu::UnicodeString zoneID;
    UErrorCode e = U_ZERO_ERROR;
    // Each Windows ID maps back to its zone for territory "001"; IDs without one are skipped.
    icu::TimeZone::getIDForWindowsID(icu::UnicodeString::fromUTF8(win), "001", zoneID, e);
    if (U_FAILURE(e) || zoneID.isEmpty()) continue;
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(zoneID));
    TRegistryTimeZone entry;
    entry.KeyName = win;
    entry.Tzi = Describe(*tz, now, nullptr);
    entry.Std = entry.Tzi.StandardName;
    entry.Dlt = entry.Tzi.DaylightName;
    entry.Display = OffsetText(entry.Tzi.Bias) + " " + win;
    registry.push_back(std::move(entry));
  }
  return registry;
}

}  // namespace

TTimeZoneInformation TimeZoneInformationOf(const std::string& zoneID, TDateTimeValue utcNow,
                                           TTimeZoneState* state) {
  const auto tz = OpenZone(zoneID);
  return Describe(*tz, ToUDate(utcNow), state);
}

const std::vector<TRegistryTimeZone>& TimeZoneRegistry() {
  // Built on the first call, with thread-safe static initialisation, and kept for the life of the
  // process.
  static const std::vector<TRegistryTimeZone> registry = BuildRegistry();
  return registry;
}

TDateTimeValue LocalNow() {
  const auto tz = OpenZone({});
  const UDate now = icu::Calendar::getNow();
  int32_t raw = 0, dst = 0;
  UErrorCode err = U_ZERO_ERROR;
  // Passing false means now is UTC. On failure no offset is added, and the UTC time is returned.
  tz->getOffset(now, false, raw, dst, err);
  return ToDateTime(now + (U_SUCCESS(err) ? raw + dst : 0));
}
