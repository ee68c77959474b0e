#pragma once
// The time-zone service: a fixed table of 75 zones with Polish and English names, conversions
// between UTC and the zones' local times, and the display of stored UTC times as UTC or as
// the local time.

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/date_time_text.h"
#include "i18n/local_info.h"

struct TZoneRow {
  const char* PolishName;
  const char* EnglishName;
  int32_t Bias;
  int32_t StandardBias;
  int32_t DaylightBias;
  TSystemTime StandardDate;
  TSystemTime DaylightDate;
};

inline constexpr int kZoneCount = 75;
// The table, index = zone ID.
const TZoneRow& ZoneRow(int32_t timeZoneID);

class TTimeZones {
 public:
  // Polish names and zone 16 for a user whose default locale is 1045, else English and zone 30.
  TTimeZones();
  explicit TTimeZones(uint32_t userDefaultLCID);

  int32_t localTimeZoneID = 0;
  int32_t TimeDisplayMode = 0;  // 0 = UTC, 1 = local time
  TFormatSettings PLFormatSettings;
  std::string PLDateMask = "yyyy-mm-dd";
  std::string PLDateTimeMask = "yyyy-mm-dd hh:nn:ss";
  int16_t langVersion = 1;  // 0 = Polish, 1 = English
  std::vector<std::string> timeZoneNames;

  void reloadTimeZoneNames();
  int32_t getLocalTimeZoneID() const { return localTimeZoneID; }
  int32_t getUTCTimeZoneID() const { return 30; }
  std::string getLocalTimeZoneName() const;
  TDateTimeValue getUTCTimeAsDateTime() const;
  std::string getUTCTimeAsString(const std::string& OutputFormat) const;

  // Minutes to add to a local time of the zone to get UTC.
  int32_t getLocalToUTCDelta(int32_t timeZoneID, TDateTimeValue dt) const;
  int32_t getUTCToLocalDelta(int32_t timeZoneID, TDateTimeValue dt) const;
  TDateTimeValue convertLocalTimeToUTC(int32_t timeZoneID, TDateTimeValue dt) const;
  // The daylight decision is taken on the UTC value itself.
  TDateTimeValue convertUTCToLocalTime(int32_t timeZoneID, TDateTimeValue dt) const;

  void SetUTCDisplayMode() { TimeDisplayMode = 0; }
  void SetLOCDisplayMode() { TimeDisplayMode = 1; }
  void SetTimeDisplayMode(int32_t mode) { TimeDisplayMode = mode; }
  int32_t GetTimeDisplayMode() const { return TimeDisplayMode; }

  TDateTimeValue DisplayCurrentTimeAsDateTime() const;
  std::string DisplayCurrentTimeAsString(const std::string& OutputFormat) const;
  // A time text is read by positions: "yyyy-mm-dd" or, when exactly 19 characters long,
  // "yyyy-mm-dd hh:nn:ss"; throws std::invalid_argument when a part does not convert.
  TDateTimeValue DisplayTimeAsDateTime(TDateTimeValue UTCTime) const;
  TDateTimeValue DisplayTimeAsDateTime(const std::string& UTCTime) const;
  std::string DisplayTimeAsString(TDateTimeValue UTCTime, const std::string& OutputFormat) const;
  std::string DisplayTimeAsString(const std::string& UTCTime,
                                  const std::string& OutputFormat) const;

  // The first row of the table whose rules equal the computer's zone, or -1. The local zone
  // stays the one chosen by language.
  int32_t matchingRowID() const { return matchingRowID_; }

 private:
  int32_t matchingRowID_ = -1;
};

// Reads a time text by positions, as DisplayTimeAsDateTime does.
TDateTimeValue TimeTextToDateTime(const std::string& text);

// The process-wide service, created at start-up.
TTimeZones& TimeZones();
