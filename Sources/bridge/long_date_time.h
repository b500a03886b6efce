// The long date time of descriptors: whole seconds since 1904-01-01 00:00:00
// counted on the user's local wall clock, as a script shows its dates.
#ifndef QUORLANE_BRIDGE_LONG_DATE_TIME_H
#define QUORLANE_BRIDGE_LONG_DATE_TIME_H

#include <cstdint>

namespace quorlane {

// Seconds from 1904-01-01 to 2001-01-01: 97 years, 25 of them leap years.
inline constexpr std::int64_t kLongDateTimeToAbsolute = 3061152000;

// Whole seconds; a fraction is dropped toward the past. Times beyond the
// 64-bit range saturate; NaN reads as the epoch.
std::int64_t longDateTimeFromAbsoluteTime(double absoluteTime);
// In the repeated hour at the end of summer time, the earlier moment.
double absoluteTimeFromLongDateTime(std::int64_t longDateTime);

}  // namespace quorlane

#endif  // QUORLANE_BRIDGE_LONG_DATE_TIME_H
