/*
 * The POSIX calls behind time_fields.h: the reentrant _r forms fill the caller's tm, not one the C
 * library shares.
 */
#include "common/os/time_fields.h"

namespace os {

std::tm LocalFields(std::time_t moment) {
  std::tm fields{};
  ::localtime_r(&moment, &fields);
  return fields;
}

std::tm UtcFields(std::time_t moment) {
  std::tm fields{};
  ::gmtime_r(&moment, &fields);
  return fields;
}

std::time_t FromUtcFields(std::tm fields) { return ::timegm(&fields); }

}  // namespace os
