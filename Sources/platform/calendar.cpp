// Calendar composition; the calendar itself is ICU's, in the unicode module.
#include "platform/calendar.h"

#include "platform/unicode/unicode_module.h"

namespace quorlane::platform {

std::optional<double> composeInCurrentCalendar(const CalendarFields& fields) {
  return unicodeModule().composeInCurrentCalendar(fields);
}

}  // namespace quorlane::platform
