#pragma once
// TDateTime: days since 30 December 1899 00:00 as a double, the fraction being the time of day.
// Encoding and decoding are those of the time services (date_time_text.h).

#include <optional>
#include <string>

#include "i18n/date_time_text.h"

using TDateTime = double;

// The local time now, to the millisecond.
TDateTime Now();

// "yyyy-mm-dd_hh_nn_ss": the shape used in the names of dumps and archives.
std::string TimestampText(TDateTime value);
// "yyyy-mm-dd hh:nn:ss" whatever the regional settings.
std::string DateTimeText(TDateTime value);
// Reads "yyyy-mm-dd hh:nn:ss" exactly; nullopt for anything else or a date that does not exist.
std::optional<TDateTime> ParseDateTimeText(const std::string& text);
