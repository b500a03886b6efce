// Composing a moment from calendar fields in the user's current calendar,
// over ICU's Calendar.
#ifndef QUORLANE_PLATFORM_CALENDAR_H
#define QUORLANE_PLATFORM_CALENDAR_H

#include <cstdint>
#include <optional>

namespace quorlane::platform {

// Fields as people write them: the month counts from 1.
struct CalendarFields {
  std::int32_t year = 1;
  std::int32_t month = 1;
  std::int32_t day = 1;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
};

// The moment, as absolute time (seconds since 2001-01-01 00:00:00 UTC), that
// the user's current calendar (the default locale's, in the default time
// zone) composes from the fields. Composition is lenient: a month of 13 or a
// day of 40 rolls over into the next year or month, and a wall-clock time
// skipped at the start of summer time is read with the offset before the
// change. In the Gregorian calendar any non-negative fields compose, up to
// years near 2^31; other calendars compose moments up to about a million
// years out. Nothing when the calendar cannot compose the fields.
std::optional<double> composeInCurrentCalendar(const CalendarFields& fields);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_CALENDAR_H
