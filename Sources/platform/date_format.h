// Reading dates in a date format pattern (Unicode Technical Standard #35),
// over ICU's SimpleDateFormat.
#ifndef QUORLANE_PLATFORM_DATE_FORMAT_H
#define QUORLANE_PLATFORM_DATE_FORMAT_H

#include <memory>
#include <optional>
#include <string_view>

namespace quorlane::platform {

// One formatter, made for one pattern: the user's default locale, calendar
// and time zone, reading strictly as a new formatter of the platform does.
// The text must follow the pattern ("dd" wants two digits, "d" one or two;
// "-" in the pattern is not read as "/"), and a date that does not exist
// (30 February, a wall-clock time skipped at the start of summer time) is
// not read. ICU's lenient default would read "15.01.2024" in "yyyy-MM-dd"
// as day 2024 of January of year 15. Numbers are runs of digits: "2e3" is
// no year. With a fraction-of-second field ("S") in the pattern, a text
// holding a run of 35 or more digits is not read: ICU divides by zero on a
// fraction that long.
class DatePatternReader {
 public:
  explicit DatePatternReader(std::u16string_view pattern);
  ~DatePatternReader();
  DatePatternReader(DatePatternReader&& other) noexcept;
  DatePatternReader& operator=(DatePatternReader&& other) noexcept;
  DatePatternReader(const DatePatternReader&) = delete;
  DatePatternReader& operator=(const DatePatternReader&) = delete;

  // The moment that `text` spells in the pattern, as absolute time (seconds
  // since 2001-01-01 00:00:00 UTC). Nothing when the formatter reads no date
  // there, or leaves anything but white space after the date unread. A
  // pattern that ICU rejects reads nothing, and so does a moved-from reader.
  std::optional<double> read(std::u16string_view text) const;

 private:
  struct Formatter;
  std::unique_ptr<Formatter> formatter_;
};

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_DATE_FORMAT_H
