// Dates from text: the digit reader and calendar composition of
// TVQ_fordDateFromString:, and datesFromStrings:format:. In this process the
// user is in Berlin with an English locale; other zones, locales and
// calendars run in a host process started with its own environment.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "host_runner.h"
#include "platform/calendar.h"
#include "quorlane/Json.h"
#include "quorlane/TVQFord.h"

namespace quorlane {

// Failures show values as the host writes them.
void PrintTo(const Value& value, std::ostream* os) { *os << json::encode(value); }

namespace {

// ICU reads the time zone and the locale once, at its first use of either,
// so both are fixed before any test runs.
const bool kUserInBerlin = [] {
  setenv("TZ", "Europe/Berlin", 1);
  setenv("LC_ALL", "en_US.UTF-8", 1);
  tzset();
  return true;
}();

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar; the
// day may lie beyond the month's end and counts on.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y += (m - 1) / 12;
  m = (m - 1) % 12 + 1;
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// Seconds from 1904-01-01 00:00:00 to a time on the same clock: for a UTC
// time, what an 'ldt ' descriptor holds. Hours, minutes and seconds may run
// over and count on.
std::int64_t secondsFrom1904(std::int64_t y, std::int64_t m, std::int64_t d, std::int64_t hour = 0,
                             std::int64_t minute = 0, std::int64_t second = 0) {
  return (daysFromCivil(y, m, d) - daysFromCivil(1904, 1, 1)) * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<std::int64_t> longDateTimeOf(const Value& value) {
  const Descriptor* d = value.ifDescriptor();
  if (d == nullptr || d->type() != kTypeLongDateTime || d->bytes().size() != 8) return std::nullopt;
  std::int64_t seconds;
  std::memcpy(&seconds, d->bytes().data(), 8);
  return seconds;
}

std::optional<std::int64_t> longDateTimeOfHex(std::string json) {
  json::DecodeResult decoded = json::decode(json);
  if (!decoded.ok()) return std::nullopt;
  return longDateTimeOf(decoded.value);
}

double utc(const char* iso) {
  double t = 0;
  EXPECT_TRUE(json::parseIsoDate(iso, t)) << iso;
  return t;
}

Value dateAt(const char* iso) { return Value::date({utc(iso)}); }

std::string quoted(const std::string& text) { return json::encode(Value::string(text)); }

std::string hostOut(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  testing::HostResult r = testing::runHost(arguments, "", environment);
  EXPECT_EQ(r.status, 0) << r.err;
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

TEST(DateFromString, TheProcessIsInBerlin) {
  ASSERT_TRUE(kUserInBerlin);
  // Summer time there: 14:00 on the wall is 12:00 UTC, which is what the
  // 'ldt ' descriptor counts.
  Value descriptor = TVQFord::TVQ_fordDateFromString(Value::string("2024-07-01 14:00"));
  EXPECT_EQ(longDateTimeOf(descriptor), secondsFrom1904(2024, 7, 1, 12));
  EXPECT_EQ(descriptor, TVQFord::fordIn(dateAt("2024-07-01T12:00:00Z")));
}

struct DigitCase {
  const char* description;
  const char* text;
  std::int64_t year, month, day, hour, minute, second;
  std::int64_t berlinHours = 0;  // ahead of UTC: 1 in winter, 2 in summer
};

TEST(DateFromString, ReadsRunsOfDigitsIntoYearMonthDayHourMinuteSecond) {
  const DigitCase cases[] = {
      {"all six fields", "2024-05-01 12:30:45", 2024, 5, 1, 12, 30, 45, 2},
      {"a year alone is 1 January", "1999", 1999, 1, 1, 0, 0, 0, 1},
      {"a year and a month give its first day", "2024-07", 2024, 7, 1, 0, 0, 0, 2},
      {"zeros in the time stay zero", "2024-05-01 00:00:00", 2024, 5, 1, 0, 0, 0, 2},
      {"a zero month and day become 1", "2024-00-00", 2024, 1, 1, 0, 0, 0, 1},
      {"a fraction and a zone offset are numbers seven on", "2024-05-01T12:30:45.123+09:00", 2024, 5, 1, 12, 30, 45, 2},
      {"numbers after the sixth are not used", "2024 2 3 4 5 6 7 8 9", 2024, 2, 3, 4, 5, 6, 1},
      {"signs are passed over", "-2024-+3--7", 2024, 3, 7, 0, 0, 0, 1},
      {"any text separates numbers", "year 2024, month 3, day 7, at 9h05", 2024, 3, 7, 9, 5, 0, 1},
      {"eight digits together are one number, the year", "20240315", 20240315, 1, 1, 0, 0, 0, 1},
      {"full-width digits", "\uFF12\uFF10\uFF12\uFF14\u5E74\uFF13\u6708\uFF15\u65E5", 2024, 3, 5, 0, 0, 0, 1},
      {"Arabic-Indic digits", "\u0662\u0660\u0662\u0664/\u0660\u0663/\u0660\u0665", 2024, 3, 5, 0, 0, 0, 1},
      {"month 13 and day 40 roll over", "2024-13-40", 2025, 2, 9, 0, 0, 0, 1},
      {"second 60 rolls into the next year", "2024-12-31 23:59:60", 2025, 1, 1, 0, 0, 0, 1},
      {"hour 25, minute 61, second 61", "2024-01-01 25:61:61", 2024, 1, 2, 2, 2, 1, 1},
      {"a leap day", "2024-02-29", 2024, 2, 29, 0, 0, 0, 1},
      {"the leap day of a year divisible by 400", "2000-02-29", 2000, 2, 29, 0, 0, 0, 1},
      {"29 February of a common year is 1 March", "2023-02-29", 2023, 3, 1, 0, 0, 0, 1},
      {"1900 is no leap year", "1900-02-29", 1900, 3, 1, 0, 0, 0, 1},
      {"a second count beyond 32 bits is clamped, not wrapped", "2024-01-01 00:00:99999999999", 2024, 1, 1, 0, 0,
       INT_MAX, 1},
      {"a year beyond 32 bits is clamped", "99999999999", INT_MAX, 1, 1, 0, 0, 0, 1},
  };
  for (const DigitCase& c : cases) {
    Value result = TVQFord::TVQ_fordDateFromString(Value::string(c.text));
    EXPECT_EQ(longDateTimeOf(result),
              secondsFrom1904(c.year, c.month, c.day, c.hour, c.minute, c.second) - c.berlinHours * 3600)
        << c.description << ": " << c.text;
  }
}

TEST(DateFromString, NoDigitGivesYearOneOfTheUsersCalendar) {
  Value yearOne = TVQFord::TVQ_fordDateFromString(Value::string("1-1-1 0:0:0"));
  ASSERT_TRUE(longDateTimeOf(yearOne));
  for (const char* text : {"", "no digits here", "0/0/0", "0", "-"}) {
    EXPECT_EQ(TVQFord::TVQ_fordDateFromString(Value::string(text)), yearOne) << text;
  }
  // ICU's Gregorian calendar is the Julian one before October 1582: its
  // 1 January of year 1 is 30 December of year 0 counted backwards from
  // today's calendar. Before 1893 Berlin kept its local mean time, 53
  // minutes 28 seconds ahead of UTC.
  EXPECT_EQ(longDateTimeOf(yearOne), secondsFrom1904(0, 12, 30) - (53 * 60 + 28));
}

TEST(DateFromString, ComposesWhatTheCalendarComposesAroundSummerTime) {
  struct Case {
    const char* text;
    const char* moment;  // UTC
  } const cases[] = {
      {"2024-1-1", "2023-12-31T23:00:00Z"},
      {"2024-03-31 01:59:59", "2024-03-31T00:59:59Z"},
      // 02:00 to 03:00 is skipped: read with the offset before the change.
      {"2024-03-31 02:30:00", "2024-03-31T01:30:00Z"},
      {"2024-03-31 03:00:00", "2024-03-31T01:00:00Z"},
      {"2024-07-01 12:00", "2024-07-01T10:00:00Z"},
      // 02:00 to 03:00 comes twice; ICU takes the second (standard time).
      {"2024-10-27 02:30:00", "2024-10-27T01:30:00Z"},
      {"2024-10-27 03:00:00", "2024-10-27T02:00:00Z"},
  };
  for (const auto& c : cases) {
    Value descriptor = TVQFord::TVQ_fordDateFromString(Value::string(c.text));
    EXPECT_EQ(descriptor, TVQFord::TVQ_fordDateFromNSDate(dateAt(c.moment))) << c.text;
  }
  // The descriptor names the moment itself, so forded out it gives that
  // moment, in the skipped hour and in the repeated one alike.
  for (const auto& c : cases) {
    EXPECT_EQ(TVQFord::fordOut(TVQFord::TVQ_fordDateFromString(Value::string(c.text))), dateAt(c.moment)) << c.text;
  }
}

TEST(DateFromString, CalendarComposesLenientlyInTheUsersZone) {
  auto compose = [](platform::CalendarFields f) { return platform::composeInCurrentCalendar(f); };
  EXPECT_EQ(compose({2024, 3, 31, 2, 30, 0}), utc("2024-03-31T01:30:00Z"));
  EXPECT_EQ(compose({2024, 10, 27, 2, 30, 0}), utc("2024-10-27T01:30:00Z"));
  EXPECT_EQ(compose({2024, 2, 30, 0, 0, 0}), utc("2024-02-29T23:00:00Z"));  // 1 March
  EXPECT_EQ(compose({2024, 1, 1, 0, 0, -1}), utc("2023-12-31T22:59:59Z"));
}

TEST(DateFromString, NotAStringGivesNoValue) {
  for (const Value& v : {Value(), Value::null(), Value::integer(2024), makeList({Value::string("2024")})}) {
    EXPECT_TRUE(TVQFord::TVQ_fordDateFromString(v).isNothing()) << json::encode(v);
  }
}

// In UTC, where summer time cannot blur what the clamped numbers give.
TEST(DateFromString, HugeNumbersAreClampedTo32BitsInUtc) {
  const DigitCase cases[] = {
      {"year", "99999999999", INT_MAX, 1, 1, 0, 0, 0},
      {"month", "2024-99999999999", 2024, INT_MAX, 1, 0, 0, 0},
      {"day", "2024-01-99999999999", 2024, 1, INT_MAX, 0, 0, 0},
      {"hour", "2024-01-01 99999999999", 2024, 1, 1, INT_MAX, 0, 0},
      {"minute", "2024-01-01 00:99999999999", 2024, 1, 1, 0, INT_MAX, 0},
      {"all six", "99999999999-99999999999-99999999999 99999999999:99999999999:99999999999", INT_MAX, INT_MAX, INT_MAX,
       INT_MAX, INT_MAX, INT_MAX},
      {"just below the limit", "2147483647-12-31 23:59:59", INT_MAX, 12, 31, 23, 59, 59},
      {"one past the limit", "2147483648", INT_MAX, 1, 1, 0, 0, 0},
  };
  for (const DigitCase& c : cases) {
    std::string out = hostOut({"TVQ_fordDateFromString:", quoted(c.text)}, {"TZ=UTC"});
    std::optional<std::int64_t> got = longDateTimeOfHex(out);
    ASSERT_TRUE(got) << c.description << ": " << out;
    // Beyond 2^53 seconds (285 million years) a double time holds every 8th
    // or 16th second only, and the moment passes through one.
    double expected = static_cast<double>(secondsFrom1904(c.year, c.month, c.day, c.hour, c.minute, c.second));
    EXPECT_LE(std::abs(static_cast<double>(*got) - expected), std::nextafter(expected, INFINITY) - expected)
        << c.description << ": " << out;
  }
}

TEST(DateFromString, TakesTheUsersZoneAndCalendar) {
  struct Case {
    std::vector<std::string> environment;
    const char* text;
    const char* moment;
  } const cases[] = {
      {{"TZ=UTC"}, "2024-07-04 09:00", "2024-07-04T09:00:00Z"},
      {{"TZ=America/New_York"}, "2024-07-04 09:00", "2024-07-04T13:00:00Z"},
      {{"TZ=America/New_York"}, "2024-01-04 09:00", "2024-01-04T14:00:00Z"},
      // Skipped wall-clock times take the offset before the change; of a
      // repeated one the calendar takes the second moment, standard time.
      {{"TZ=America/New_York"}, "2024-03-10 02:30", "2024-03-10T07:30:00Z"},
      {{"TZ=America/New_York"}, "2024-11-03 01:30", "2024-11-03T06:30:00Z"},
      {{"TZ=Australia/Lord_Howe"}, "2024-10-06 02:15", "2024-10-05T15:45:00Z"},
      {{"TZ=Australia/Lord_Howe"}, "2024-04-07 01:45", "2024-04-06T15:15:00Z"},
      {{"TZ=Asia/Kolkata"}, "2024-01-01", "2023-12-31T18:30:00Z"},
      // The Thai locale's calendar is the Buddhist one: year 2567 is 2024.
      {{"TZ=UTC", "LC_ALL=th_TH.UTF-8"}, "2567-01-01", "2024-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    std::string descriptor = hostOut({"TVQ_fordDateFromString:", quoted(c.text)}, c.environment);
    testing::HostResult out = testing::runHost({"fordOut:", "-"}, descriptor, c.environment);
    EXPECT_EQ(out.out, json::encode(dateAt(c.moment)) + "\n") << c.text << " with " << c.environment.back();
  }
}

// ---------------------------------------------------------------------------
// datesFromStrings:format:

Value strings(std::initializer_list<const char*> texts) {
  ListBuilder b;
  for (const char* t : texts) b.append(Value::string(t));
  return b.build();
}

TEST(DatesFromStrings, ReadsEachStringInOrderAndNullsWhatItCannotRead) {
  Value result = TVQFord::datesFromStrings_format(strings({"2024-01-15", "2024-07-01", "2024-02-29", "2024/01/15"}),
                                                  Value::string("yyyy-MM-dd"));
  EXPECT_EQ(result, makeList({dateAt("2024-01-14T23:00:00Z"), dateAt("2024-06-30T22:00:00Z"),
                              dateAt("2024-02-28T23:00:00Z"), Value::null()}));
}

TEST(DatesFromStrings, TextThatDoesNotFollowThePatternGivesNull) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* why;
  } const cases[] = {
      {"yyyy-MM-dd", "", "empty"},
      {"yyyy-MM-dd", "bad", "no date"},
      {"yyyy-MM-dd", "2024-05-01x", "text after the date"},
      {"yyyy-MM-dd", "2024-05-01 12:00", "a time the pattern has no place for"},
      {"yyyy-MM-dd", "15.01.2024", "another order and other separators"},
      {"yyyy-MM-dd", "2024/05/01", "other separators"},
      {"yyyy-MM-dd", "2024-05-1", "dd wants two digits"},
      {"yyyy-MM-dd", "2024-02-30", "no such day"},
      {"yyyy-MM-dd", "2023-02-29", "no leap day that year"},
      {"yyyy-MM-dd", "2024-13-01", "no such month"},
      {"yyyy-MM-dd HH:mm", "2024-03-31 02:30", "skipped at the start of summer time"},
      {"yyyy-MM-dd HH:mm", "2024-05-01 24:00", "no such hour"},
      {"yyyy", "2e3", "a number with an exponent"},
      {"HH:mm:ss.S", "12:00:00.5e1", "a fraction with an exponent"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TVQFord::datesFromStrings_format(strings({c.text}), Value::string(c.pattern)), makeList({Value::null()}))
        << c.why << ": " << c.text;
  }
  // Items that are not strings have no text to read.
  EXPECT_EQ(TVQFord::datesFromStrings_format(makeList({Value::integer(20240501), Value::null(), makeList({})}),
                                             Value::string("yyyy-MM-dd")),
            makeList({Value::null(), Value::null(), Value::null()}));
}

TEST(DatesFromStrings, ReadsWhatFollowsThePattern) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* moment;
  } const cases[] = {
      {"yyyy-MM-dd", " 2024-05-01 ", "2024-04-30T22:00:00Z"},  // white space around the date
      {"yyyy-M-d", "2024-5-1", "2024-04-30T22:00:00Z"},
      {"yyyy-M-d", "2024-05-01", "2024-04-30T22:00:00Z"},
      {"d.M.yyyy", "1.5.2024", "2024-04-30T22:00:00Z"},
      {"yyyy-MM-dd HH:mm", "2024-03-31 03:30", "2024-03-31T01:30:00Z"},
      // 02:30 comes twice on 27 October: like the calendar, the formatter
      // takes the second.
      {"yyyy-MM-dd HH:mm", "2024-10-27 02:30", "2024-10-27T01:30:00Z"},
      {"dd.MM.yy", "01.05.24", "2024-04-30T22:00:00Z"},
      {"EEE, d MMM yyyy HH:mm:ss Z", "Wed, 1 May 2024 12:00:00 +0900", "2024-05-01T03:00:00Z"},
      {"d MMMM yyyy", "1 May 2024", "2024-04-30T22:00:00Z"},
      {"yyyyMMdd'T'HHmmss", "20240501T120000", "2024-05-01T10:00:00Z"},
      {"HH:mm:ss.SSS", "12:00:00.250", "1970-01-01T11:00:00.25Z"},
      {"HH:mm:ss.S", "12:00:00.5", "1970-01-01T11:00:00.5Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TVQFord::datesFromStrings_format(strings({c.text}), Value::string(c.pattern)),
              makeList({dateAt(c.moment)}))
        << c.pattern << " / " << c.text;
  }
}

std::string repeated(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

// ICU sizes a fraction of a second by dividing by ten to the power of its
// digits less three, in 32 bits: from 35 digits that power is zero. Such a
// text reads as no date; had it reached ICU, this process would have died.
TEST(DatesFromStrings, AFractionTooLongForIcuToScaleIsNotRead) {
  const std::string sixes34 = repeated("6", 34), sixes35 = repeated("6", 35);
  struct Case {
    const char* why;
    std::string pattern, text;
  } const unread[] = {
      {"35 digits", "HH:mm:ss.S", "12:00:00." + sixes35},
      {"35 zeros", "HH:mm:ss.S", "12:00:00." + repeated("0", 35)},
      {"a minus sign before them", "HH:mm:ss.S", "12:00:00.-" + sixes35},
      {"full-width digits", "HH:mm:ss.S", "12:00:00." + repeated("\uFF16", 35)},
      {"digits beyond the BMP", "HH:mm:ss.S", "12:00:00." + repeated("\U0001D7D4", 35)},
      {"a field of three letters", "HH:mm:ss.SSS", "12:00:00." + sixes35},
      {"a field as long as the digits", repeated("S", 40), repeated("6", 40)},
      {"an S after a quoted quote is a field", "''S", "'" + sixes35},
      {"no exponent joins two runs", "HH:mm:ss.S", "12:00:00." + repeated("6", 20) + "e" + repeated("6", 15)},
  };
  for (const Case& c : unread) {
    EXPECT_EQ(TVQFord::datesFromStrings_format(strings({c.text.c_str()}), Value::string(c.pattern)),
              makeList({Value::null()}))
        << c.why;
  }
  // One digit fewer still reads, within the second that the text names
  // (what ICU makes of so many digits is its own affair).
  Value read =
      TVQFord::datesFromStrings_format(strings({("12:00:00." + sixes34).c_str()}), Value::string("HH:mm:ss.S"));
  ASSERT_TRUE(read.asList()[0].isDate()) << json::encode(read);
  double t = read.asList()[0].asDate().absoluteTime;
  EXPECT_GE(t, utc("1970-01-01T11:00:00Z"));
  EXPECT_LT(t, utc("1970-01-01T11:00:01Z"));
  // Without a fraction field any run of digits goes to ICU: a quoted S is text.
  EXPECT_EQ(
      TVQFord::datesFromStrings_format(strings({("S " + repeated("0", 34) + "2").c_str()}), Value::string("'S' d")),
      makeList({dateAt("1970-01-01T23:00:00Z")}));
}

TEST(DatesFromStrings, ArgumentsOfOtherKinds) {
  EXPECT_EQ(TVQFord::datesFromStrings_format(makeList({}), Value::string("yyyy")), makeList({}));
  EXPECT_TRUE(TVQFord::datesFromStrings_format(Value::string("2024"), Value::string("yyyy")).isNothing());
  EXPECT_TRUE(TVQFord::datesFromStrings_format(Value(), Value::string("yyyy")).isNothing());
  EXPECT_TRUE(TVQFord::datesFromStrings_format(strings({"2024"}), Value()).isNothing());
  EXPECT_TRUE(TVQFord::datesFromStrings_format(strings({"2024"}), Value::integer(4)).isNothing());
  // A pattern that reads no date reads nothing from any string.
  EXPECT_EQ(TVQFord::datesFromStrings_format(strings({"2024", ""}), Value::string("")),
            makeList({Value::null(), Value::null()}));
}

TEST(DatesFromStrings, TakesTheUsersLocaleZoneAndCalendar) {
  struct Case {
    std::vector<std::string> environment;
    const char* pattern;
    const char* texts;
    const char* expected;
  } const cases[] = {
      {{"TZ=UTC", "LC_ALL=de_DE.UTF-8"},
       "d. MMMM yyyy",
       R"(["1. Mai 2024","1. May 2024"])",
       R"([{"$date":"2024-05-01T00:00:00Z"},null])"},
      {{"TZ=UTC", "LC_ALL=en_US.UTF-8"},
       "d. MMMM yyyy",
       R"(["1. Mai 2024","1. May 2024"])",
       R"([null,{"$date":"2024-05-01T00:00:00Z"}])"},
      {{"TZ=America/New_York", "LC_ALL=en_US.UTF-8"},
       "yyyy-MM-dd HH:mm",
       R"(["2024-07-04 09:00"])",
       R"([{"$date":"2024-07-04T13:00:00Z"}])"},
      {{"TZ=UTC", "LC_ALL=th_TH.UTF-8"}, "yyyy-MM-dd", R"(["2567-01-01"])", R"([{"$date":"2024-01-01T00:00:00Z"}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hostOut({"datesFromStrings:format:", c.texts, quoted(c.pattern)}, c.environment), c.expected)
        << c.environment.back() << " " << c.texts;
  }
}

TEST(DatesFromStrings, CallsFromManyThreadsAgree) {
  Value texts = strings({"2024-01-15 08:00", "2024-07-01 12:30", "nonsense", "2024-10-27 02:30"});
  Value format = Value::string("yyyy-MM-dd HH:mm");
  Value expected = TVQFord::datesFromStrings_format(texts, format);
  Value expectedLdt = TVQFord::TVQ_fordDateFromString(Value::string("2024-10-27 02:30"));
  std::vector<int> agreed(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < agreed.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        agreed[t] += TVQFord::datesFromStrings_format(texts, format) == expected &&
                     TVQFord::TVQ_fordDateFromString(Value::string("2024-10-27 02:30")) == expectedLdt;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int count : agreed) EXPECT_EQ(count, 200);
}

}  // namespace
}  // namespace quorlane
