#pragma once
// The computer's time zone as a Windows zone description, and the zone "registry". Windows gives
// both itself (local_info_win32.cpp); elsewhere they are built from ICU's zone data, one entry per
// Windows zone ID that ICU knows (local_info_icu.cpp).

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/date_time_text.h"

// A transition rule: month 1-12 (0 = none), day of week 0 = Sunday, occurrence 1-4 or
// 5 = last, hour and minute of local time.
struct TSystemTime {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
  bool operator==(const TSystemTime&) const = default;
};

// UTC = local time + Bias (+ StandardBias or DaylightBias); all in minutes.
struct TTimeZoneInformation {
  int32_t Bias = 0;
  std::string StandardName;
  TSystemTime StandardDate;
  int32_t StandardBias = 0;
  std::string DaylightName;
  TSystemTime DaylightDate;
  int32_t DaylightBias = 0;
};

enum TTimeZoneState { kTimeZoneUnknown = 0, kTimeZoneStandard = 1, kTimeZoneDaylight = 2 };

// The description of a zone with the rules in force around utcNow, and which of the two times is
// in force then. zoneID names an ICU zone ("Europe/Warsaw") or, on Windows, a registry key
// ("Central European Standard Time"); empty = this computer's zone. An unknown zone is UTC.
TTimeZoneInformation TimeZoneInformationOf(const std::string& zoneID, TDateTimeValue utcNow,
                                           TTimeZoneState* state = nullptr);

struct TRegistryTimeZone {
  std::string KeyName;  // the Windows zone ID
  std::string Display;  // "(UTC+01:00) Central European Standard Time"
  std::string Std;
  std::string Dlt;
  TTimeZoneInformation Tzi;
};

// Sorted by key name, as a registry lists sub-keys.
const std::vector<TRegistryTimeZone>& TimeZoneRegistry();

// Day of month on which a transition rule falls in year; occurrence 5 is the last one.
int TransitionDay(int year, const TSystemTime& rule);

// The current UTC time.
TDateTimeValue UTCNow();
// The current local time of this computer.
TDateTimeValue LocalNow();

class TLocalInfo {
 public:
  // zoneID: a zone standing in for the computer's, as TimeZoneInformationOf takes it; empty =
  // the computer's own.
  explicit TLocalInfo(std::string zoneID = {});

  TTimeZoneInformation TimeZone;

  std::string GetTimeZoneName(const TTimeZoneInformation& timeZone) const;
  // The name of the standard or daylight time now in force; empty without daylight saving.
  std::string GetTransitionTimeName() const;
  TDateTimeValue GetUTCTimeAsDateTime() const;
  std::string GetUTCTimeAsStr() const;

 private:
  std::string zoneID_;
};
