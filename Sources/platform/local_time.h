// The user's local wall-clock time, over ICU's default time zone.
#ifndef QUORLANE_PLATFORM_LOCAL_TIME_H
#define QUORLANE_PLATFORM_LOCAL_TIME_H

namespace quorlane::platform {

// Seconds east of UTC that the user's time zone adds at this moment
// (absolute time: seconds since 2001-01-01 00:00:00 UTC).
double localOffsetAt(double absoluteTime);

// The moment at which the user's clock shows this wall-clock time, given as
// seconds since 2001-01-01 00:00:00 on that clock. In the repeated hour at
// the end of summer time the earlier of the two moments is taken; a time
// skipped at its start is read with the offset in force before the change.
double absoluteTimeFromLocal(double localSeconds);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_LOCAL_TIME_H
