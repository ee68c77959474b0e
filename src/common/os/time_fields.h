#pragma once
// Calendar fields of a moment, in local time or UTC, and back: time_fields_posix.cpp and
// time_fields_win32.cpp, one of which the build picks.

#include <ctime>

namespace os {

std::tm LocalFields(std::time_t moment);
std::tm UtcFields(std::time_t moment);
// The moment the UTC fields name; -1 when they name none.
std::time_t FromUtcFields(std::tm fields);

}  // namespace os
