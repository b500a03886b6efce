// Dates from text: a list of strings read with one date format pattern, and
// the moment named by the runs of digits in one string.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/families.h"
#include "platform/calendar.h"
#include "platform/date_format.h"
#include "platform/decimal_digits.h"
#include "quorlane/TVQFord.h"
#include "support/utf8.h"

namespace quorlane {

namespace {

// The next code point of UTF-16 text at `i`, which moves past it. A lone
// surrogate comes back as itself and is no digit.
char32_t nextCodePoint(std::u16string_view text, std::size_t& i) {
  char32_t unit = text[i++];
  if (unit >= 0xD800 && unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    return 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00);
  }
  return unit;
}

// Reads runs of decimal digits, passing over everything else (signs
// included, so no number read is negative). A run too large for a signed
// 32-bit integer reads as the largest one: clamped, never wrapped.
class DigitRunReader {
 public:
  explicit DigitRunReader(std::u16string_view text) : text_(text) {}

  std::optional<std::int32_t> next() {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    int digit = -1;
    while (position_ < text_.size() && (digit = platform::decimalDigitValue(nextCodePoint(text_, position_))) < 0) {
    }
    if (digit < 0) return std::nullopt;
    std::int64_t value = digit;
    while (position_ < text_.size()) {
      std::size_t after = position_;
      int more = platform::decimalDigitValue(nextCodePoint(text_, after));
      if (more < 0) break;
      position_ = after;
      value = std::min(value * 10 + more, kMax);
    }
    return static_cast<std::int32_t>(value);
  }

 private:
  std::u16string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

// A string that the formatter cannot read (or an item that is not a string)
// takes the null value's place, so the result keeps one item per string. A
// strings argument that is not a list, or a pattern that is not a string,
// gives no value.
Value TVQFord::datesFromStrings_format(const Value& strings, const Value& format) {
  const List* items = strings.ifList();
  std::optional<std::string_view> pattern = format.ifString();
  if (items == nullptr || !pattern) return Value();
  platform::DatePatternReader reader(toUtf16(*pattern));
  ListBuilder dates(items->size());
  for (const Value& item : *items) {
    std::optional<std::string_view> text = item.ifString();
    std::optional<double> moment = text ? reader.read(toUtf16(*text)) : std::nullopt;
    dates.append(moment ? Value::date({*moment}) : Value::null());
  }
  return dates.build();
}

// Up to six numbers fill year, month, day, hour, minute and second in turn;
// a 0 read as year, month or day becomes 1. Gives no value for an argument
// that is not a string, and for numbers so large that the calendar cannot
// place the moment they name.
Value TVQFord::TVQ_fordDateFromString(const Value& string) {
  std::optional<std::string_view> text = string.ifString();
  if (!text) return Value();
  platform::CalendarFields fields;
  std::array<std::int32_t*, 6> slots = {&fields.year, &fields.month,  &fields.day,
                                        &fields.hour, &fields.minute, &fields.second};
  constexpr std::size_t kDateSlots = 3;
  std::u16string utf16 = toUtf16(*text);
  DigitRunReader reader(utf16);
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    std::optional<std::int32_t> number = reader.next();
    if (!number) break;
    *slots[slot] = (slot < kDateSlots && *number == 0) ? 1 : *number;
  }
  std::optional<double> moment = platform::composeInCurrentCalendar(fields);
  if (!moment) return Value();
  return TVQ_fordDateFromNSDate(Value::date({*moment}));
}

namespace families {

std::span<const Operation> datesFromText() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::datesFromStrings_format>(
          {.summary = "Reads a list of strings as dates with one date format pattern.",
           .arguments =
               "strings: a list of strings\n"
               "format: a date format pattern (Unicode date patterns: \"yyyy-MM-dd HH:mm\", \"d MMM yyyy\", \"xxx\" "
               "for an offset such as +02:00), read in the user's locale, calendar and time zone (LANG, LC_ALL, "
               "TZ), and strictly: \"dd\" wants two digits where \"d\" takes one or two, every other character must "
               "match (a \"-\" is not a \"/\"), white space around the date is allowed but nothing else after it, "
               "and a date that does not exist (30 February, a time skipped at the start of summer time) is not "
               "read",
           .result =
               "A new list with one item per string, in order: the date the string spells, or the null value for a "
               "string the pattern cannot read and for an item that is not a string. No value when strings is not a "
               "list or format is not a string.",
           .failures = failures(),
           .example = {R"([["2024-05-01 14:30 +02:00","2024-02-30 00:00 +00:00"],"yyyy-MM-dd HH:mm xxx"])",
                       R"([{"$date":"2024-05-01T12:30:00Z"},null])"}}),
      makeOperation<&TVQFord::TVQ_fordDateFromString>(
          {.summary = "Reads up to six numbers in a string as a moment and gives it as an 'ldt ' descriptor.",
           .arguments =
               "string: a string whose runs of decimal digits (of any script: full-width and Arabic-Indic digits "
               "count) are read in turn as year, month, day, hour, minute and second; everything else, signs "
               "included, only separates them (\"-5\" is year 5, \"20240501\" is one number, the year); numbers "
               "after the sixth are ignored, and a run too large for 32 bits reads as 2147483647",
           .result =
               "An 'ldt ' descriptor (8 bytes: whole seconds since 1904-01-01 00:00:00 UTC, little-endian) of the "
               "moment those numbers name on the user's wall clock, in the user's calendar and time zone. A missing "
               "year, month or day is 1 and a 0 read there becomes 1; a missing hour, minute or second is 0 (so \"\" "
               "is 1 January of year 1, 00:00:00); values out of range roll over (month 13 is January of the next "
               "year, day 40 goes into the next month), and a wall-clock time skipped by summer time is read with the "
               "offset before the change. No value for an argument that is not a string (and, outside the Gregorian "
               "calendar, for fields beyond a million years). The example is for the time zone UTC.",
           .failures = failures(),
           .example = {R"(["2024-05-01 12:00:00"])", R"({"$descriptor":"ldt ","data":"40df57e200000000"})",
                       ExampleCheck::kMachineDependent}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
