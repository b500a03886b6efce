// The unicode module's calendar composition, over ICU's Calendar.
#include <unicode/calendar.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/calendar.h"

#include "platform/unicode/icu_functions.h"

namespace quorlane::platform::unicode {

namespace {

constexpr double kMillisPerSecond = 1000.0;
constexpr double kUnixToAbsoluteSeconds = 978307200.0;
constexpr double kDaysPerYear = 365.2425;

// ICU counts days in 32 bits (about 5.8 million years either side of 1970)
// and does not check for overflow when it adds a field's value, so a year or
// a day count near 2^31 comes back as a moment in the distant past. Fields
// within this reach are handed to ICU as they stand; lunar calendars have
// shorter years, which the margin covers.
constexpr double kDirectReachInYears = 1'000'000;

// The Gregorian calendar repeats every 400 years, which are 146097 days and
// begin on the same weekday, so that summer-time rules of the "last Sunday
// in March" kind repeat too. Moments further out are composed 400-year
// cycles nearer, in a stretch past every zone's listed transitions, and
// moved back out by whole cycles.
constexpr std::int64_t kCycleYears = 400;
constexpr std::int64_t kCycleDays = 146097;
constexpr std::int64_t kNearYear = 2400;

double yearsSpanned(const CalendarFields& f) {
  auto magnitude = [](std::int32_t v) { return std::abs(static_cast<double>(v)); };
  return magnitude(f.year) + magnitude(f.month) / 12 + magnitude(f.day) / kDaysPerYear +
         magnitude(f.hour) / (kDaysPerYear * 24) + magnitude(f.minute) / (kDaysPerYear * 1440) +
         magnitude(f.second) / (kDaysPerYear * 86400);
}

std::optional<double> composeDirectly(icu::Calendar& calendar, std::int32_t year, std::int32_t month, std::int32_t day,
                                      std::int32_t hour, std::int32_t minute, std::int32_t second) {
  calendar.setLenient(true);
  calendar.clear();
  calendar.set(UCAL_YEAR, year);
  calendar.set(UCAL_MONTH, month - 1);  // ICU counts months from 0
  calendar.set(UCAL_DATE, day);
  calendar.set(UCAL_HOUR_OF_DAY, hour);
  calendar.set(UCAL_MINUTE, minute);
  calendar.set(UCAL_SECOND, second);
  UErrorCode status = U_ZERO_ERROR;
  UDate millis = calendar.getTime(status);
  if (U_FAILURE(status) || !std::isfinite(millis)) return std::nullopt;
  return millis;
}

// Non-negative fields beyond ICU's reach in the Gregorian calendar: months
// become years, the time of day beyond a day becomes days, days beyond a
// cycle become cycles, and the year is brought near by whole cycles.
std::optional<double> composeByCycles(icu::Calendar& calendar, const CalendarFields& f) {
  std::int64_t year = f.year, day = f.day;
  std::int64_t months = std::int64_t{f.month} - 1;
  year += months / 12;
  std::int64_t month = months % 12 + 1;
  std::int64_t seconds = std::int64_t{f.hour} * 3600 + std::int64_t{f.minute} * 60 + f.second;
  day += seconds / 86400;
  seconds %= 86400;
  year += (day - 1) / kCycleDays * kCycleYears;
  day = (day - 1) % kCycleDays + 1;
  std::int64_t cycles = 0;
  if (year > kNearYear) {
    cycles = (year - kNearYear) / kCycleYears;
    year -= cycles * kCycleYears;
  }
  std::optional<double> near =
      composeDirectly(calendar, static_cast<std::int32_t>(year), static_cast<std::int32_t>(month),
                      static_cast<std::int32_t>(day), static_cast<std::int32_t>(seconds / 3600),
                      static_cast<std::int32_t>(seconds / 60 % 60), static_cast<std::int32_t>(seconds % 60));
  if (!near) return std::nullopt;
  return *near + static_cast<double>(cycles) * static_cast<double>(kCycleDays) * 86400.0 * kMillisPerSecond;
}

bool isGregorian(const icu::Calendar& calendar) { return std::strcmp(calendar.getType(), "gregorian") == 0; }

bool allNonNegative(const CalendarFields& f) {
  return f.year >= 0 && f.month >= 0 && f.day >= 0 && f.hour >= 0 && f.minute >= 0 && f.second >= 0;
}

}  // namespace

std::optional<double> composeInCurrentCalendar(const CalendarFields& fields) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
  if (U_FAILURE(status) || calendar == nullptr) return std::nullopt;
  std::optional<double> millis;
  if (yearsSpanned(fields) <= kDirectReachInYears) {
    millis =
        composeDirectly(*calendar, fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second);
  } else if (isGregorian(*calendar) && allNonNegative(fields)) {
    millis = composeByCycles(*calendar, fields);
  }
  if (!millis) return std::nullopt;
  return *millis / kMillisPerSecond - kUnixToAbsoluteSeconds;
}

}  // namespace quorlane::platform::unicode
