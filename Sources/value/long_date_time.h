// The long date time of descriptors: whole seconds since 1904-01-01 00:00:00
// UTC. Counted in UTC, as Unix time is, a long date time names one moment in
// every time zone, so the two conversions are each other's inverse; counted
// on the local wall clock they would not be, since that clock skips an hour
// in spring and shows another twice in autumn.
#ifndef QUORLANE_BRIDGE_LONG_DATE_TIME_H
#define QUORLANE_BRIDGE_LONG_DATE_TIME_H

#include <cstdint>

namespace quorlane {

// Seconds from 1904-01-01 to 2001-01-01: 97 years, 25 of them leap years.
inline constexpr std::int64_t kLongDateTimeToAbsolute = 3061152000;

// Whole seconds of an absolute time (seconds since 2001-01-01 00:00:00 UTC);
// a fraction is dropped toward the past. Times beyond the 64-bit range
// saturate; NaN reads as the epoch of absolute time.
std::int64_t longDateTimeFromAbsoluteTime(double absoluteTime);

// The absolute time of a long date time. Exact within 2^53 seconds (285
// million years) of 2001; further out the nearest double, so that every
// 64-bit value, the extremes included, gives a finite time.
double absoluteTimeFromLongDateTime(std::int64_t longDateTime);

}  // namespace quorlane

#endif  // QUORLANE_BRIDGE_LONG_DATE_TIME_H
