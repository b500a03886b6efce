/*
 * Converts between absolute times and whole-second counts on the local wall clock, shifting by
 * kLongDateTimeToAbsolute and leaving the zone offset to the platform layer.
 */
#include "bridge/long_date_time.h"

#include <cmath>
#include <limits>

#include "platform/local_time.h"

namespace quorlane {

std::int64_t longDateTimeFromAbsoluteTime(double absoluteTime) {
  if (std::isnan(absoluteTime)) return kLongDateTimeToAbsolute;
  double local = std::floor(absoluteTime + platform::localOffsetAt(absoluteTime)) + kLongDateTimeToAbsolute;
  // 2^63 is one past the largest result, so equality saturates too, while -2^63 itself still fits
  // the cast.
  if (local >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (local < -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(local);
}

double absoluteTimeFromLongDateTime(std::int64_t longDateTime) {
  double local = static_cast<double>(longDateTime) - static_cast<double>(kLongDateTimeToAbsolute);
  return platform::absoluteTimeFromLocal(local);
}

}  // namespace quorlane
