#include "value/long_date_time.h"

#include <cmath>
#include <limits>

namespace quorlane {

std::int64_t longDateTimeFromAbsoluteTime(double absoluteTime) {
  if (std::isnan(absoluteTime)) return kLongDateTimeToAbsolute;
  double seconds = std::floor(absoluteTime) + static_cast<double>(kLongDateTimeToAbsolute);
  // 2^63 itself is out of range; -2^63 is the smallest value.
  if (seconds >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (seconds < -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(seconds);
}

double absoluteTimeFromLongDateTime(std::int64_t longDateTime) {
  // In doubles: the difference of two 64-bit integers can overflow them.
  return static_cast<double>(longDateTime) - static_cast<double>(kLongDateTimeToAbsolute);
}

}  // namespace quorlane
