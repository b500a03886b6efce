// The parallel row sort against the serial one: the same rows in the same
// order, whatever the threads, runs and ranges. Tiny grains and runs push
// small tables through every merge level and every cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "families/lists/parallel_merge_sort.h"
#include "families/lists/row_sort.h"
#include "lists_test_support.h"
#include "quorlane/TVQFord.h"
#include "support/parallel.h"
#include "support/utf8.h"

namespace quorlane::testing {
namespace {

using lists::RowSortPlan;

// Texts that tie under some comparisons and not others: case, folding
// (ß and SS), accents, digits by value, characters past the surrogates in
// UTF-16 order, an astral character, the empty text.
const char* const kTexts[] = {"a",    "A",       "b",      "straße", "STRASSE",    "file9", "file10", "café",
                              "cafe", "CAFÉ",    "\uFF21", "\uE000", "\U0001F600", "",      "zebra",  "Zebra",
                              "  a",  "a\u0301", "\u00E1", "x1",     "x01",        "ﬁ",     "FI",     "tail"};

enum class ColumnKind { kSmallInts, kNumbers, kTexts, kDates, kMixed };

struct Generator {
  std::mt19937_64 random;
  explicit Generator(std::uint64_t seed) : random(seed) {}
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random() % n); }

  Value text() { return Value::string(kTexts[below(std::size(kTexts))]); }

  Value number() {
    switch (below(9)) {
      case 0: return Value::real(std::nan(""));
      case 1: return Value::real(-0.0);
      case 2: return Value::unsignedInteger(std::numeric_limits<std::uint64_t>::max() - below(3));
      case 3: return Value::integer(std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(below(3)));
      case 4: return Value::boolean(below(2) == 1);
      case 5: return Value::real(static_cast<double>(below(7)) / 2);
      case 6: return Value::unsignedInteger((std::uint64_t(1) << 53) + below(3));
      default: return Value::integer(static_cast<std::int64_t>(below(7)) - 3);
    }
  }

  Value date() { return Value::date(Date{static_cast<double>(below(5)) * 86400}); }

  Value mixed() {
    switch (below(8)) {
      case 0: return Value::null();
      case 1: return number();
      case 2: return text();
      case 3: return date();
      case 4: return makeList({Value::integer(static_cast<std::int64_t>(below(3)))});
      case 5: return fromJson(R"({"k":1})");
      case 6: return Url::withString(below(2) == 1 ? "http://a.example/x" : "http://b.example/");
      default: return Value::data(std::vector<std::uint8_t>(below(3), static_cast<std::uint8_t>(below(2))));
    }
  }

  Value item(ColumnKind kind) {
    switch (kind) {
      case ColumnKind::kSmallInts: return Value::integer(static_cast<std::int64_t>(below(4)));
      case ColumnKind::kNumbers: return number();
      case ColumnKind::kTexts: return text();
      case ColumnKind::kDates: return date();
      case ColumnKind::kMixed: return mixed();
    }
    return Value::null();
  }

  // Rows of the given column kinds, each ending in its row number, so that
  // the results can be told apart row by row.
  Value table(std::size_t rows, const std::vector<ColumnKind>& kinds) {
    ListBuilder table(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      ListBuilder row(kinds.size() + 1);
      for (ColumnKind kind : kinds) row.append(item(kind));
      row.append(Value::integer(static_cast<std::int64_t>(r)));
      table.append(row.build());
    }
    return table.build();
  }
};

// The row numbers of a sorted result, or the message of its failure.
std::string outcome(const Value& result, const Error& error) {
  if (error.isSet()) return "error: " + std::string(error.localizedDescription());
  std::string numbers;
  for (const Value& row : *result.ifList()) numbers += toJson(row.ifList()->items().back()) + " ";
  return numbers;
}

std::string sorted(const Value& table, const Value& columns, const Value& ascending, const Value& sortTypes,
                   const RowSortPlan& plan) {
  Error error;
  Value result = lists::sortRows(table, columns, ascending, sortTypes, &error, plan);
  return outcome(result, error);
}

const RowSortPlan kSerial{};

// Plans that cut small tables every way: many runs, odd run counts, one
// row a run, ranges of one row, more threads than rows.
std::vector<RowSortPlan> parallelPlans() {
  return {
      {.serial = false, .threads = 2, .grain = 1, .runRows = 0},
      {.serial = false, .threads = 3, .grain = 1, .runRows = 1},
      {.serial = false, .threads = 4, .grain = 2, .runRows = 3},
      {.serial = false, .threads = 8, .grain = 1, .runRows = 7},
      {.serial = false, .threads = 1, .grain = 1, .runRows = 0},
      {.serial = false, .threads = 9, .grain = 1, .runRows = 2},
  };
}

std::string describe(const RowSortPlan& plan) {
  return "threads " + std::to_string(plan.threads) + ", grain " + std::to_string(plan.grain) + ", run rows " +
         std::to_string(plan.runRows);
}

TEST(ListsParallelSort, MatchesTheSerialSortOnRandomTables) {
  const char* const comparisons[] = {"compare:",
                                     "caseInsensitiveCompare:",
                                     "localizedCompare:",
                                     "localizedCaseInsensitiveCompare:",
                                     "localizedStandardCompare:",
                                     "noSuchCompare:"};
  const std::vector<ColumnKind> kinds = {ColumnKind::kSmallInts, ColumnKind::kTexts, ColumnKind::kNumbers,
                                         ColumnKind::kTexts,     ColumnKind::kMixed, ColumnKind::kDates,
                                         ColumnKind::kSmallInts};
  Generator random(18);
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t rows = trial % 10 == 0 ? random.below(4) : 1 + random.below(300);
    Value table = random.table(rows, kinds);
    ListBuilder columns, flags, types;
    const std::size_t keyCount = 1 + random.below(4);
    for (std::size_t k = 0; k < keyCount; ++k) {
      columns.append(Value::integer(static_cast<std::int64_t>(random.below(kinds.size()))));
      flags.append(Value::boolean(random.below(2) == 1));
      types.append(Value::string(comparisons[random.below(std::size(comparisons))]));
    }
    Value columnList = columns.build(), flagList = flags.build(), typeList = types.build();
    const std::string context =
        "trial " + std::to_string(trial) + ": " + toJson(columnList) + " " + toJson(flagList) + " " + toJson(typeList);
    const std::string expected = sorted(table, columnList, flagList, typeList, kSerial);
    ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << context << ": " << expected;
    for (const RowSortPlan& plan : parallelPlans())
      EXPECT_EQ(sorted(table, columnList, flagList, typeList, plan), expected) << context << ", " << describe(plan);
  }
}

// Every comparison name on a column of texts alone, the path that gives
// each distinct text one rank, in both directions, as the only key and in
// front of a second key.
TEST(ListsParallelSort, EveryComparisonOnTextColumnsInBothDirections) {
  const char* const comparisons[] = {"compare:", "caseInsensitiveCompare:", "localizedCompare:",
                                     "localizedCaseInsensitiveCompare:", "localizedStandardCompare:"};
  Generator random(7);
  Value table = random.table(500, {ColumnKind::kTexts, ColumnKind::kTexts, ColumnKind::kSmallInts});
  for (const char* comparison : comparisons) {
    for (bool up : {true, false}) {
      for (const char* columns : {"[0]", "[0,1]", "[1,2,0]", "[2,0]"}) {
        Value flags = makeList({Value::boolean(up), Value::boolean(!up)});
        Value types = makeList({Value::string(comparison)});
        const std::string expected = sorted(table, fromJson(columns), flags, types, kSerial);
        for (const RowSortPlan& plan : parallelPlans())
          EXPECT_EQ(sorted(table, fromJson(columns), flags, types, plan), expected)
              << comparison << (up ? " ascending " : " descending ") << columns << ", " << describe(plan);
      }
    }
  }
}

// A column whose first rows are mostly distinct texts (ids, codes) is
// ranked by sorting the rows' texts as they are, not by giving each
// distinct text an id first; the parallel sort still does the latter, so
// the two check each other. The texts share long prefixes, differ in case
// and accents, and repeat: often after the sampled rows, and all the same
// at the end.
TEST(ListsParallelSort, MostlyDistinctTextColumnsRankAsRepeatingOnes) {
  const char* const comparisons[] = {
      "compare:", "caseInsensitiveCompare:", "localizedCompare:", "localizedStandardCompare:"};
  Generator random(11);
  ListBuilder rows;
  for (std::int64_t r = 0; r < 9000; ++r) {
    std::string text = r >= 8500  ? "the same"
                       : r < 5000 ? "order-code-" + std::to_string(r * 7919 % 5000)
                                  : "order-code-" + std::to_string(random.below(400));
    if (r % 5 == 0) text += kTexts[random.below(std::size(kTexts))];
    if (r % 7 == 0) text[0] = 'O';
    rows.append(
        makeList({Value::string(text), Value::integer(static_cast<std::int64_t>(random.below(3))), Value::integer(r)}));
  }
  Value table = rows.build();
  for (const char* comparison : comparisons) {
    for (const char* columns : {"[0]", "[1,0]"}) {
      for (const char* flags : {"[true]", "[false]"}) {
        Value types = makeList({Value::string(comparison)});
        const std::string expected = sorted(table, fromJson(columns), fromJson(flags), types, kSerial);
        for (const RowSortPlan& plan : {parallelPlans()[0], parallelPlans()[3]})
          EXPECT_EQ(sorted(table, fromJson(columns), fromJson(flags), types, plan), expected)
              << comparison << " " << columns << " " << flags << ", " << describe(plan);
      }
    }
  }
}

// Keys whose words fold into one (small integers, ranks of texts, dates)
// and keys too wide to fold (the full range of 64-bit integers).
TEST(ListsParallelSort, FoldedAndUnfoldedLeadingKeys) {
  ListBuilder rows;
  Generator random(3);
  for (std::int64_t r = 0; r < 400; ++r) {
    const auto wide = static_cast<std::int64_t>(random.random());
    rows.append(makeList({Value::integer(static_cast<std::int64_t>(random.below(3))), Value::integer(wide),
                          random.text(), random.date(), Value::integer(r)}));
  }
  Value table = rows.build();
  for (const char* columns : {"[0,2,3]", "[1,0]", "[0,1,2]", "[3,2,0,1]", "[0,0,0]"}) {
    for (const char* flags : {"[true]", "[false,true]", "[true,false,true,false]"}) {
      const std::string expected = sorted(table, fromJson(columns), fromJson(flags), fromJson("[]"), kSerial);
      for (const RowSortPlan& plan : parallelPlans())
        EXPECT_EQ(sorted(table, fromJson(columns), fromJson(flags), fromJson("[]"), plan), expected)
            << columns << " " << flags << ", " << describe(plan);
    }
  }
}

// Both sorts against an order worked out apart from them: "compare:" is
// the order of UTF-16 code units, which UTF-8 bytes follow only below
// U+E000. Texts share long beginnings, so the words that stand for their
// first bytes tie often and the full comparison decides.
TEST(ListsParallelSort, TextsComeInUtf16Order) {
  const char* const pieces[] = {"a", "b", "\u00E9", "\uD7FF", "\uE000", "\uFFFD", "\U0001F600", "\U00010000", "0", ""};
  std::mt19937_64 random(11);
  ListBuilder rows;
  std::vector<std::u16string> units;
  for (std::int64_t r = 0; r < 400; ++r) {
    std::string text = r % 3 == 0 ? "common beginning " : "";
    for (std::size_t i = random() % 12; i > 0; --i) text += pieces[random() % std::size(pieces)];
    units.push_back(toUtf16(text));
    rows.append(makeList({Value::string(text), Value::integer(r)}));
  }
  Value table = rows.build();
  for (RowSortPlan plan : parallelPlans()) {
    for (const RowSortPlan& sortPlan : {kSerial, plan}) {
      Value result = lists::sortRows(table, fromJson("[0]"), fromJson("[true]"), fromJson("[]"), nullptr, sortPlan);
      std::int64_t previous = -1;
      for (const Value& row : *result.ifList()) {
        const std::int64_t number = row.ifList()->items().back().ifNumber()->integerValue();
        if (previous >= 0) {
          const auto& a = units[static_cast<std::size_t>(previous)];
          const auto& b = units[static_cast<std::size_t>(number)];
          EXPECT_TRUE(a < b || (a == b && previous < number))
              << "rows " << previous << " then " << number << ", " << (sortPlan.serial ? "serial" : describe(plan));
        }
        previous = number;
      }
    }
  }
}

// The first bad row in table order decides the message, whichever range
// it falls in; a bad row later in the table does not.
TEST(ListsParallelSort, TheFirstBadRowInTableOrderDecides) {
  struct Case {
    const char* description;
    std::size_t shortAt;
    std::size_t notAListAt;
    Message expected;
  };
  const Case cases[] = {
      {"a short row before a row that is not a list", 37, 90, Message::kIndexOutOfRange},
      {"a row that is not a list before a short row", 90, 37, Message::kRequiresListOfLists},
      {"the last row short", 199, 300, Message::kIndexOutOfRange},
      {"the first row not a list", 150, 0, Message::kRequiresListOfLists},
  };
  for (const Case& c : cases) {
    ListBuilder rows;
    for (std::size_t r = 0; r < 200; ++r) {
      if (r == c.shortAt) {
        rows.append(makeList({Value::integer(1)}));
      } else if (r == c.notAListAt) {
        rows.append(Value::integer(5));
      } else {
        rows.append(makeList({Value::integer(static_cast<std::int64_t>(r % 7)), Value::string("x")}));
      }
    }
    Value table = rows.build();
    for (RowSortPlan plan : parallelPlans()) {
      Error error;
      Value result = lists::sortRows(table, fromJson("[1,0]"), fromJson("[true]"), fromJson("[]"), &error, plan);
      EXPECT_TRUE(result.isNothing()) << c.description << ", " << describe(plan);
      EXPECT_EQ(error.message(), c.expected) << c.description << ", " << describe(plan);
    }
  }
}

// The merge sort by itself: pairs sorted by their first item only, so that
// ties must keep their order, on every cut of runs and pieces.
TEST(ParallelStableSort, KeepsTheOrderOfTiesOnEveryCut) {
  std::mt19937_64 random(5);
  for (std::size_t n : {0U, 1U, 2U, 3U, 17U, 100U, 1000U}) {
    std::vector<std::pair<int, std::size_t>> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = {static_cast<int>(random() % 5), i};
    std::vector<std::pair<int, std::size_t>> expected = items;
    auto less = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(expected.begin(), expected.end(), less);
    for (std::size_t threads : {1U, 2U, 5U}) {
      for (std::size_t runLength : {1U, 2U, 3U, 64U}) {
        for (std::size_t pieceLength : {1U, 4U, 1000U}) {
          std::vector<std::pair<int, std::size_t>> got = items;
          lists::parallelStableSort(
              got, less, [&](auto* first, auto* last) { std::stable_sort(first, last, less); }, threads, runLength,
              pieceLength);
          EXPECT_EQ(got, expected) << "n " << n << ", threads " << threads << ", runs of " << runLength
                                   << ", pieces of " << pieceLength;
        }
      }
    }
  }
}

// The operation picks the serial sort below its threshold, whatever the
// machine, and from there on the parallel one when there are threads to
// run it, never more of them than the machine's count.
TEST(ListsParallelSort, SmallTablesStaySerial) {
  EXPECT_TRUE(lists::rowSortPlanFor(lists::kParallelSortFromRows - 1).serial);
  const RowSortPlan large = lists::rowSortPlanFor(std::size_t(1) << 24);
  EXPECT_EQ(large.serial, workerThreadCount() == 1);
  EXPECT_EQ(large.threads, workerThreadCount());
}

}  // namespace
}  // namespace quorlane::testing
