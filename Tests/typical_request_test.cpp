// The typical request end to end through the host: CSV text to rows, rows
// padded, sorted by the third column, turned into columns, the date column
// read into dates and the dates forded in for the script. Once step by step
// on a small text whose every result is known, once through
// examples/typical-request.sh on the shipped export.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "quorlane/Json.h"
#include "quorlane/TVQFord.h"

namespace quorlane {
namespace {

using testing::HostResult;
using testing::runHost;

// Seconds since 1904-01-01 00:00:00 UTC of a UTC time: what an 'ldt '
// descriptor holds.
std::int64_t ldtSeconds(int y, int m, int d, int hour, int minute) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = hour;
  t.tm_min = minute;
  std::tm epoch{};
  epoch.tm_year = 4;
  epoch.tm_mday = 1;
  return static_cast<std::int64_t>(timegm(&t)) - static_cast<std::int64_t>(timegm(&epoch));
}

std::string ldtJson(std::int64_t seconds) {
  std::uint8_t bytes[8];
  std::memcpy(bytes, &seconds, 8);
  return json::encode(Value::descriptor(kTypeLongDateTime, bytes));
}

std::string withoutLineEnd(std::string s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// One step: the host called with the previous step's output on standard input.
std::string step(const std::vector<std::string>& arguments, const std::string& input,
                 const std::vector<std::string>& environment = {"TZ=UTC"}) {
  HostResult r = runHost(arguments, input, environment);
  EXPECT_EQ(r.status, 0) << arguments[0] << ": " << r.out << r.err;
  return withoutLineEnd(r.out);
}

std::string itemOf(const std::string& listJson, std::size_t index) {
  json::DecodeResult list = json::decode(listJson);
  if (!list.ok() || !list.value.isList() || list.value.asList().size() <= index) return "not a list of enough items";
  return json::encode(list.value.asList()[index]);
}

TEST(TypicalRequest, StepByStepThroughTheHost) {
  const std::string csv =
      "3,2024-03-05 08:00,\"Baker, Ann\",paid\r\n"
      "1,2024-01-02 23:30,\"Ames \"\"Al\"\"\"\r\n"
      "\r\n"
      "2,2024-02-29 12:00\r\n";
  std::string rows = step({"arrayFromCSV:commaIs:", json::encode(Value::string(csv)), "\",\""}, "");
  EXPECT_EQ(rows, R"([["3","2024-03-05 08:00","Baker, Ann","paid"],["1","2024-01-02 23:30","Ames \"Al\""],)"
                  R"(["2","2024-02-29 12:00"]])");
  std::string padded = step({"subarraysIn:paddedWith:error:", "-", "\"\""}, rows);
  EXPECT_EQ(padded, R"([["3","2024-03-05 08:00","Baker, Ann","paid"],["1","2024-01-02 23:30","Ames \"Al\"",""],)"
                    R"(["2","2024-02-29 12:00","",""]])");
  std::string sorted =
      step({"subarraysIn:sortedByIndexes:ascending:sortTypes:error:", "-", "[2]", "[true]", "[]"}, padded);
  EXPECT_EQ(sorted, R"([["2","2024-02-29 12:00","",""],["1","2024-01-02 23:30","Ames \"Al\"",""],)"
                    R"(["3","2024-03-05 08:00","Baker, Ann","paid"]])");
  std::string columns = step({"colsToRowsIn:error:", "-"}, sorted);
  std::string dateColumn = itemOf(columns, 1);
  EXPECT_EQ(dateColumn, R"(["2024-02-29 12:00","2024-01-02 23:30","2024-03-05 08:00"])");
  std::string dates = step({"datesFromStrings:format:", "-", "\"yyyy-MM-dd HH:mm\""}, dateColumn);
  EXPECT_EQ(dates, R"([{"$date":"2024-02-29T12:00:00Z"},{"$date":"2024-01-02T23:30:00Z"},)"
                   R"({"$date":"2024-03-05T08:00:00Z"}])");
  std::string forded = step({"fordIn:", "-"}, dates);
  EXPECT_EQ(forded, "[" + ldtJson(ldtSeconds(2024, 2, 29, 12, 0)) + "," + ldtJson(ldtSeconds(2024, 1, 2, 23, 30)) +
                        "," + ldtJson(ldtSeconds(2024, 3, 5, 8, 0)) + "]");
}

// The formatter reads the text on the user's clock, so the script's dates
// are the moments that the text names there, counted in UTC: the same text
// gives moments apart by the zones' offsets, in summer and in winter, and
// forded out again they are the dates that the formatter read.
TEST(TypicalRequest, TheScriptsDatesAreTheMomentsTheTextNamesInTheUsersZone) {
  const std::string column = R"(["2024-07-04 09:15","2024-12-24 18:00"])";
  struct Case {
    const char* zone;
    int julyMinutes, decemberMinutes;  // ahead of UTC
  } const cases[] = {
      {"TZ=UTC", 0, 0},
      {"TZ=Europe/Berlin", 120, 60},
      {"TZ=America/New_York", -240, -300},
      {"TZ=Asia/Kolkata", 330, 330},
      {"TZ=Australia/Lord_Howe", 630, 660},
  };
  for (const Case& c : cases) {
    std::string dates = step({"datesFromStrings:format:", "-", "\"yyyy-MM-dd HH:mm\""}, column, {c.zone});
    std::string forded = step({"fordIn:", "-"}, dates, {c.zone});
    EXPECT_EQ(forded, "[" + ldtJson(ldtSeconds(2024, 7, 4, 9, 15) - c.julyMinutes * 60) + "," +
                          ldtJson(ldtSeconds(2024, 12, 24, 18, 0) - c.decemberMinutes * 60) + "]")
        << c.zone;
    EXPECT_EQ(step({"fordOut:", "-"}, forded, {c.zone}), dates) << c.zone;
  }
}

// The project's own script, run with the built host; nothing here comes
// from outside the build.
HostResult runTypicalRequest(const std::string& zone) {
  return testing::runShellCommand(std::string("cd '") + QUORLANE_SOURCE_DIR + "' && QUORLANE='" + QUORLANE_HOST +
                                  "' TZ=" + zone + " LC_ALL=C.UTF-8 examples/typical-request.sh 2>&1");
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Cuts a table line at the columns that the line of dashes marks. Widths
// count code points, as the printer does.
std::vector<std::string> cells(const std::string& line, const std::string& dashes) {
  auto codePointOffsets = [](const std::string& s) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < s.size(); ++i)
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) offsets.push_back(i);
    offsets.push_back(s.size());
    return offsets;
  };
  std::vector<std::size_t> at = codePointOffsets(line);
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < dashes.size()) {
    std::size_t end = dashes.find("  ", start);
    if (end == std::string::npos) end = dashes.size();
    auto byteAt = [&](std::size_t cp) { return cp < at.size() ? at[cp] : line.size(); };
    std::string cell = line.substr(byteAt(start), byteAt(end) - byteAt(start));
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    result.push_back(cell);
    start = end + 2;
  }
  return result;
}

// Checks the script's table: its rows sorted by customer, and each date shown
// as the script receives it, in UTC: the text's date and time on a clock
// `minutesAhead` of UTC, moved to UTC, with its weekday.
void expectSortedTableWithUtcDates(const HostResult& run, int minutesAhead) {
  ASSERT_EQ(run.status, 0) << run.out;
  std::vector<std::string> lines = linesOf(run.out);
  std::size_t dashesAt = 0;
  while (dashesAt < lines.size() && lines[dashesAt].rfind("-----", 0) != 0) ++dashesAt;
  ASSERT_LT(dashesAt, lines.size()) << run.out;
  ASSERT_GE(dashesAt, 1u);
  std::vector<std::string> heads = cells(lines[dashesAt - 1], lines[dashesAt]);
  ASSERT_EQ(heads.size(), 7u) << lines[dashesAt - 1];
  EXPECT_EQ(heads[2], "Customer");
  EXPECT_EQ(heads[6], "Date (the script's own, UTC)");

  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string previousCustomer;
  int shown = 0;
  for (std::size_t i = dashesAt + 1; i < lines.size() && !lines[i].empty(); ++i, ++shown) {
    std::vector<std::string> row = cells(lines[i], lines[dashesAt]);
    ASSERT_EQ(row.size(), 7u) << lines[i];
    EXPECT_LE(previousCustomer, row[2]) << "rows out of order at " << lines[i];
    previousCustomer = row[2];
    if (row[6] == "(not a date)") {
      EXPECT_EQ(row[1], "unknown") << lines[i];
      continue;
    }
    std::tm t{};
    ASSERT_EQ(std::sscanf(row[1].c_str(), "%d-%d-%d %d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min),
              5)
        << lines[i];
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    std::time_t utc = timegm(&t) - minutesAhead * 60;
    std::tm e{};
    gmtime_r(&utc, &e);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%s %02d %s %d, %02d:%02d", kWeekdays[e.tm_wday], e.tm_mday,
                  kMonths[e.tm_mon], e.tm_year + 1900, e.tm_hour, e.tm_min);
    EXPECT_EQ(row[6], expected) << lines[i];
  }
  EXPECT_EQ(shown, 12);
  // The shipped export: 312 orders, one of them with "unknown" for a date.
  EXPECT_NE(run.out.find("312 rows; 311 dates read, 1 not a date."), std::string::npos) << run.out;
}

// In India, UTC+05:30 all year, the dates show five and a half hours before
// the text's.
TEST(TypicalRequest, TheScriptPrintsTheSortedTableAndItsDates) {
  struct Zone {
    const char* name;
    int minutesAhead;
  };
  for (Zone zone : {Zone{"UTC", 0}, Zone{"Asia/Kolkata", 330}}) {
    SCOPED_TRACE(zone.name);
    expectSortedTableWithUtcDates(runTypicalRequest(zone.name), zone.minutesAhead);
  }
}

TEST(TypicalRequest, TheScriptNamesTheStepThatFailed) {
  std::string command = std::string("cd '") + QUORLANE_SOURCE_DIR + "' && QUORLANE='" + QUORLANE_HOST +
                        "' examples/typical-request.sh /nonexistent/orders.csv 2>&1";
  const HostResult run = testing::runShellCommand(command);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.out.find("typical-request: reading the CSV failed"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace quorlane
