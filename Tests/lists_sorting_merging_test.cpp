/*
 * Checks the sorting of table rows by key columns and the merging of two texts of a list. The case
 * tables hold JSON text; each case is parsed, passed to TVQFord and judged by expectOutcome, after
 * which the table or list is written out again to show that the call left it alone. Separate tests
 * cover what such cases cannot: identity of rows and items, a table of 100,000 rows compared with
 * std::stable_sort, cells nested a million levels deep, and halves of a surrogate pair. The last
 * test repeats a few calls through the host.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host_runner.h"
#include "lists_test_support.h"
#include "quorlane/TVQFord.h"
#include "support/utf8.h"

namespace quorlane::testing {
namespace {

// The text members are plain pointers that own nothing, so a text built at run time has to outlive
// the case, as columns and description do in ColumnIndexesAsNumbers. A case that must succeed
// leaves failure empty.
struct SortCase {
  const char* description;
  const char* table;
  const char* columns;
  const char* ascending;
  const char* sortTypes;
  std::optional<std::string> result;
  std::optional<Message> failure;
};

// Gives the long method a short name for the tests below. They pass a null error where only the
// sorted table matters.
Value sortRows(const Value& table, const Value& columns, const Value& ascending, const Value& sortTypes, Error* error) {
  return TVQFord::subarraysIn_sortedByIndexes_ascending_sortTypes_error(table, columns, ascending, sortTypes, error);
}

// The table is kept in a variable because it is written out again after the call. Its text in the
// case therefore has to be in the form that toJson gives. The other three arguments are
// temporaries and are not tested for changes.
void expectSort(const SortCase& c) {
  Value table = fromJson(c.table);
  Error error;
  Value result = sortRows(table, fromJson(c.columns), fromJson(c.ascending), fromJson(c.sortTypes), &error);
  expectOutcome(result, error, c.failure, c.result, c.description);
  EXPECT_EQ(toJson(table), c.table) << c.description << ": argument changed";
}

TEST(ListsSorting, KeysFlagsAndTypes) {
  // Keys are compared in the order of the column list, and the first one that differs decides.
  // With columns [0,1] and flags [true,false], the rows [2,20] and [2,10] tie on column 0, and
  // column 1, running downward, puts 20 first. A lone flag serves all keys. The index 1.7 is cut
  // to 1, so the row [2,8] comes before [1,9]. Without keys all rows tie and stay where they are.
  const SortCase cases[] = {
      {"ascending", "[[3,30],[1,10],[2,20]]", "[0]", "[true]", "[]", "[[1,10],[2,20],[3,30]]", {}},
      {"descending", "[[3,30],[1,10],[2,20]]", "[0]", "[false]", "[]", "[[3,30],[2,20],[1,10]]", {}},
      {"flags as numbers", "[[3,30],[1,10],[2,20]]", "[0]", "[0]", "[]", "[[3,30],[2,20],[1,10]]", {}},
      {"one flag serves both keys", "[[2,20],[1,10],[2,10]]", "[0,1]", "[true]", "[]", "[[1,10],[2,10],[2,20]]", {}},
      {"a flag per key", "[[2,20],[1,10],[2,10]]", "[0,1]", "[true,false]", "[]", "[[1,10],[2,20],[2,10]]", {}},
      {"second column first", "[[2,20],[1,10],[2,10]]", "[1,0]", "[true]", "[]", "[[1,10],[2,10],[2,20]]", {}},
      {"extra flags and sort types change nothing",
       "[[3],[1],[2]]",
       "[0]",
       "[true,false,false]",
       "[\"compare:\",7]",
       "[[1],[2],[3]]",
       {}},
      {"a sort type that is not a string acts as compare:",
       "[[\"b\"],[\"A\"]]",
       "[0]",
       "[true]",
       "[[1]]",
       "[[\"A\"],[\"b\"]]",
       {}},
      {"an unknown name acts as compare:",
       "[[\"b\"],[\"B\"]]",
       "[0]",
       "[true]",
       "[\"lengthCompare:\"]",
       "[[\"B\"],[\"b\"]]",
       {}},
      {"the empty table", "[]", "[0]", "[true]", "[]", "[]", {}},
      {"one row", "[[1]]", "[0]", "[true]", "[]", "[[1]]", {}},
      {"no keys keep the table order", "[[3],[1],[2]]", "[]", "[]", "[]", "[[3],[1],[2]]", {}},
      {"no flag at all means ascending", "[[3],[1],[2]]", "[0]", "[]", "[]", "[[1],[2],[3]]", {}},
      {"a real column index is cut", "[[1,9],[2,8]]", "[1.7]", "[true]", "[]", "[[2,8],[1,9]]", {}},
      {"a single column index, flag and type", "[[2],[1]]", "0", "true", "\"compare:\"", "[[1],[2]]", {}},
      {"no value for flags and types",
       "[[2],[1]]",
       "[0]",
       "{\"$nothing\":true}",
       "{\"$nothing\":true}",
       "[[1],[2]]",
       {}},
  };
  for (const SortCase& c : cases) expectSort(c);
}

TEST(ListsSorting, Failures) {
  // Several cases fix which fault is reported, or that one is reported at all. A table that is a
  // string fails as such even though its flag is bad too. A string flag fails without any row to
  // sort, and also when it stands beyond the last key, where it could not affect the order. Rows
  // have to be lists even if no key reads them.
  const SortCase cases[] = {
      {"table is a string", "\"rows\"", "[0]", "[\"bad\"]", "[]", {}, Message::kRequiresList},
      {"table is a record", "{\"a\":[1]}", "[0]", "[true]", "[]", {}, Message::kRequiresList},
      {"a string flag", "[[1],[2]]", "[0]", "[\"true\"]", "[]", {}, Message::kItemNotANumber},
      {"a string flag on the empty table", "[]", "[0]", "[\"true\"]", "[]", {}, Message::kItemNotANumber},
      {"extra flags are tested", "[[1],[2]]", "[0]", "[true,false,5,\"x\"]", "[]", {}, Message::kItemNotANumber},
      {"a column index that is not a number", "[[1],[2]]", "[\"0\"]", "[true]", "[]", {}, Message::kItemNotANumber},
      {"a negative column index", "[[1],[2]]", "[-1]", "[true]", "[]", {}, Message::kIndexOutOfRange},
      {"a row too short", "[[1,2],[3]]", "[1]", "[true]", "[]", {}, Message::kIndexOutOfRange},
      {"a row that is not a list", "[[1],2]", "[0]", "[true]", "[]", {}, Message::kRequiresListOfLists},
      {"a row that is not a list, no keys", "[[1],2]", "[]", "[]", "[]", {}, Message::kRequiresListOfLists},
  };
  for (const SortCase& c : cases) expectSort(c);
}

// A column index names a position when its whole-number value (a fraction
// cut off) is at least 0 and within the signed 64-bit range; NaN and the
// infinities name none. One that names no position fails even on the empty
// table, where no row can be too short; one that names a position fails only
// on a row too short for it.
TEST(ListsSorting, ColumnIndexesAsNumbers) {
  // The two expectations are separate because an index can name a position and still fail on this
  // table. Index 3 is past the last column here, so sorted is empty, but the empty table accepts
  // it.
  struct IndexCase {
    const char* description;
    const char* index;
    std::optional<std::string> sorted;  // of the three-column table; none: "Index is out of range."
    bool namesAPosition;                // and so gives the empty list for the empty table
  };
  // Column 2 holds 20, 30 and 10, so sorting by it brings the row that starts with 3 to the front.
  // Column 0 is already ascending, which is why the index 0.5, cut to 0, expects the table itself.
  const char* table = "[[1,\"c\",20],[2,\"a\",30],[3,\"b\",10]]";
  // The limits are approached from both sides: 2^63 - 1 names a position, 2^63 does not, whether
  // written as a real or as an integer. Cutting, not rounding, takes 2.999 to 2; rounded to 3 it
  // would be past the last column.
  const IndexCase cases[] = {
      {"the last column", "2", "[[3,\"b\",10],[1,\"c\",20],[2,\"a\",30]]", true},
      {"a fraction is cut toward zero", "2.999", "[[3,\"b\",10],[1,\"c\",20],[2,\"a\",30]]", true},
      {"a fraction below one", "0.5", table, true},
      {"one past the last column", "3", {}, true},
      {"2^63 - 1", "9223372036854775807", {}, true},
      {"NaN", "{\"$real\":\"nan\"}", {}, false},
      {"infinity", "{\"$real\":\"inf\"}", {}, false},
      {"minus infinity", "{\"$real\":\"-inf\"}", {}, false},
      {"-1", "-1", {}, false},
      {"-1 as a real", "-1.0", {}, false},
      {"2^63 as a real", "9223372036854775808.0", {}, false},
      {"2^63 as an integer", "9223372036854775808", {}, false},
      {"2^64 - 1", "18446744073709551615", {}, false},
  };
  for (const IndexCase& c : cases) {
    // Serves both calls below and has to stay alive through them, since the cases keep only its
    // c_str() pointer.
    std::string columns = std::string("[") + c.index + "]";
    std::optional<Message> failure;
    if (!c.sorted) failure = Message::kIndexOutOfRange;
    expectSort({c.description, table, columns.c_str(), "[true]", "[]", c.sorted, failure});
    // Starts empty again instead of reusing failure: for index 3 the first call has to fail and
    // the one on the empty table has to succeed.
    std::optional<Message> onEmpty;
    if (!c.namesAPosition) onEmpty = Message::kIndexOutOfRange;
    std::string description = std::string(c.description) + ", empty table";
    expectSort({description.c_str(), "[]", columns.c_str(), "[true]", "[]", "[]", onEmpty});
  }
}

TEST(ListsSorting, ComparisonsOfText) {
  // Numbers after a text mostly mark the rows, so that a tie shows as kept order. In the STRASSE
  // case they are a second, descending key: the result 3, 2, 1 comes out only if all three
  // spellings tie on the first key. Under compare: the units are B 0x42, a 0x61, b 0x62, z 0x7A
  // and é 0xE9, hence that order. U+1F600 starts with the unit 0xD83D, which is below 0xFF61.
  const SortCase cases[] = {
      {"compare: orders code units",
       "[[\"b\"],[\"a\"],[\"B\"],[\"é\"],[\"z\"]]",
       "[0]",
       "[true]",
       "[]",
       "[[\"B\"],[\"a\"],[\"b\"],[\"z\"],[\"é\"]]",
       {}},
      // In UTF-16 a character beyond U+FFFF starts with a surrogate, which
      // comes before U+FF61; code-point order would say the opposite.
      {"compare: is UTF-16 order, not code-point order",
       "[[\"\uff61\"],[\"\U0001F600\"],[\"a\"]]",
       "[0]",
       "[true]",
       "[]",
       "[[\"a\"],[\"\U0001F600\"],[\"\uff61\"]]",
       {}},
      {"a shorter prefix comes first",
       "[[\"abcdefghij\"],[\"abcdefghi\"],[\"abcd\"]]",
       "[0]",
       "[true]",
       "[]",
       "[[\"abcd\"],[\"abcdefghi\"],[\"abcdefghij\"]]",
       {}},
      {"case-insensitive, equal texts keep their order",
       "[[\"b\"],[\"A\",1],[\"a\",2],[\"B\"]]",
       "[0]",
       "[true]",
       "[\"caseInsensitiveCompare:\"]",
       "[[\"A\",1],[\"a\",2],[\"b\"],[\"B\"]]",
       {}},
      {"case-insensitive folds beyond ASCII",
       "[[\"STRASSE\",1],[\"straße\",2],[\"strasse\",3]]",
       "[0,1]",
       "[true,false]",
       "[\"caseInsensitiveCompare:\"]",
       "[[\"strasse\",3],[\"straße\",2],[\"STRASSE\",1]]",
       {}},
      {"the file browser's order",
       "[[\"file10\"],[\"file9\"],[\"File1\"]]",
       "[0]",
       "[true]",
       "[\"localizedStandardCompare:\"]",
       "[[\"File1\"],[\"file9\"],[\"file10\"]]",
       {}},
      {"localized: accents sort with their letter",
       "[[\"f\"],[\"é\"],[\"e\"],[\"z\"]]",
       "[0]",
       "[true]",
       "[\"localizedCompare:\"]",
       "[[\"e\"],[\"é\"],[\"f\"],[\"z\"]]",
       {}},
      {"localized case-insensitive: case ties, accents do not",
       "[[\"a\",1],[\"á\",2],[\"A\",3]]",
       "[0]",
       "[true]",
       "[\"localizedCaseInsensitiveCompare:\"]",
       "[[\"a\",1],[\"A\",3],[\"á\",2]]",
       {}},
      {"localized standard ignores case and accents",
       "[[\"É\",1],[\"e\",2],[\"E\",3]]",
       "[0]",
       "[true]",
       "[\"localizedStandardCompare:\"]",
       "[[\"É\",1],[\"e\",2],[\"E\",3]]",
       {}},
      {"a text comparison leaves numbers to compare:",
       "[[10],[\"b\"],[9],[\"A\"]]",
       "[0]",
       "[true]",
       "[\"caseInsensitiveCompare:\"]",
       "[[9],[10],[\"A\"],[\"b\"]]",
       {}},
  };
  // Under localizedStandardCompare: a run of digits counts as a number, so file9 comes before
  // file10. Unit by unit it would be the other way round, as the digit 1 is below 9. The
  // comparison name matters only between two texts: 9 and 10 are still ordered by value and stand
  // before the texts.
  for (const SortCase& c : cases) expectSort(c);
}

TEST(ListsSorting, NumbersDatesAndMixedKinds) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold. Compared as doubles, the three large
  // numbers would tie and keep the table order with this one first; exact comparison moves it to
  // the end. Booleans count as 1 and 0, so true lands between 0.0 and 2. Two lists tie whatever
  // they hold, which is why [2] stays ahead of [1].
  const SortCase cases[] = {
      {"integers, reals and booleans by value",
       "[[2.5],[true],[-3],[0.0],[2]]",
       "[0]",
       "[true]",
       "[]",
       "[[-3],[0.0],[true],[2],[2.5]]",
       {}},
      {"1, 1.0 and true are the same and keep their order",
       "[[1.0,\"a\"],[true,\"b\"],[1,\"c\"]]",
       "[0]",
       "[true]",
       "[]",
       "[[1.0,\"a\"],[true,\"b\"],[1,\"c\"]]",
       {}},
      {"large integers beside reals stay exact",
       "[[9007199254740993],[9007199254740992.0],[9007199254740992]]",
       "[0]",
       "[true]",
       "[]",
       "[[9007199254740992.0],[9007199254740992],[9007199254740993]]",
       {}},
      {"unsigned and negative integers",
       "[[18446744073709551615],[-1],[9223372036854775807]]",
       "[0]",
       "[true]",
       "[]",
       "[[-1],[9223372036854775807],[18446744073709551615]]",
       {}},
      {"NaN comes first, -0 equals 0",
       "[[1.0],[-0.0,\"a\"],[{\"$real\":\"nan\"}],[0.0,\"b\"]]",
       "[0]",
       "[true]",
       "[]",
       "[[{\"$real\":\"nan\"}],[-0.0,\"a\"],[0.0,\"b\"],[1.0]]",
       {}},
      {"dates by time",
       "[[{\"$date\":\"2024-05-01T12:00:00Z\"}],[{\"$date\":\"2001-01-01T00:00:00Z\"}],[{\"$date\":\"1999-12-31T"
       "00:00:00Z\"}]]",
       "[0]",
       "[true]",
       "[]",
       "[[{\"$date\":\"1999-12-31T00:00:00Z\"}],[{\"$date\":\"2001-01-01T00:00:00Z\"}],[{\"$date\":\"2024-05-01T"
       "12:00:00Z\"}]]",
       {}},
      {"the order across kinds",
       "[[{\"a\":1}],[[1]],[{\"$indexSet\":[1]}],[{\"$data\":\"AA==\"}],[{\"$url\":\"http://x/\"}],[{\"$date\":"
       "\"2024-05-01T12:00:00Z\"}],[\"a\"],[1],[null]]",
       "[0]",
       "[true]",
       "[]",
       "[[null],[1],[\"a\"],[{\"$date\":\"2024-05-01T12:00:00Z\"}],[{\"$url\":\"http://x/\"}],[{\"$data\":\"AA==\"}"
       "],[{\"$indexSet\":[1]}],[[1]],[{\"a\":1}]]",
       {}},
      {"descending reverses the order across kinds",
       "[[null],[\"a\"],[2],[1]]",
       "[0]",
       "[false]",
       "[]",
       "[[\"a\"],[2],[1],[null]]",
       {}},
      {"lists and records keep their order among themselves",
       "[[[2],\"x\"],[{\"b\":1},\"y\"],[[1],\"z\"]]",
       "[0]",
       "[true]",
       "[]",
       "[[[2],\"x\"],[[1],\"z\"],[{\"b\":1},\"y\"]]",
       {}},
  };
  // The case with all the kinds lists them in exactly the reverse of the expected order. Two kinds
  // that wrongly tied would keep their table order and so show up as a mismatch.
  for (const SortCase& c : cases) expectSort(c);
}

TEST(ListsSorting, RowsAreTheTablesOwn) {
  // Both rows keep a name so that the result can be tested for identity. A sorted table made of
  // copies with equal contents would pass a comparison of JSON but not this one. The keys are 2
  // and 1, so the rows have to change places.
  Value first = fromJson("[2,\"a row long enough to be on the heap\"]");
  Value second = fromJson("[1,\"another row\"]");
  Value sorted = sortRows(makeList({first, second}), fromJson("[0]"), fromJson("[true]"), fromJson("[]"), nullptr);
  EXPECT_TRUE((*sorted.ifList())[0].isSameObject(second));
  EXPECT_TRUE((*sorted.ifList())[1].isSameObject(first));
}

// Tables large enough for the radix passes, checked against a plain stable
// sort with the same comparison: integers, texts with shared prefixes and a
// mixed column of numbers and texts.
TEST(ListsSorting, LargeTablesAgreeWithAPlainStableSort) {
  constexpr std::size_t kRows = 100'000;
  // The fixed seed gives the same table on each run, so a mismatch can be repeated.
  std::mt19937_64 random(42);
  std::vector<std::string> texts;
  // All 300 texts start alike, and many differ only in the number, the é or the count of x at the
  // end, so the first bytes cannot settle the order. Spread over 100,000 rows they also repeat
  // often, which brings many ties and puts the stability of the sort to the test.
  for (int i = 0; i < 300; ++i)
    texts.push_back(std::string("prefix") + std::to_string(random() % 50) + (i % 3 ? "é" : "") +
                    std::string(i % 5, 'x'));
  ListBuilder builder(kRows);
  for (std::size_t i = 0; i < kRows; ++i) {
    // The remainder is cast to a signed type before 500 is taken off, giving -500 to 499. In
    // unsigned arithmetic a small remainder would wrap to a huge number instead of going below
    // zero.
    Value mixed = random() % 2 ? Value::integer(static_cast<std::int64_t>(random() % 1000) - 500)
                               : Value::string(texts[random() % texts.size()]);
    // The last column holds the row's own number. No key reads it, but it makes the contents of
    // each row different.
    builder.append(
        makeList({Value::integer(static_cast<std::int64_t>(random() % 5000) - 2500),
                  Value::string(texts[random() % texts.size()]), mixed, Value::integer(static_cast<std::int64_t>(i))}));
  }
  Value table = builder.build();
  const List& rows = *table.ifList();

  // Returns a reference into the table, so the many calls made by the reference sort copy no
  // cells. The table has to stay alive as long as this is used.
  auto cell = [&](std::size_t row, std::size_t column) -> const Value& { return (*rows[row].ifList())[column]; };
  // The reference order of the documentation: numbers before texts, numbers
  // by value, texts by UTF-16 code units.
  auto reference = [&](const Value& a, const Value& b) {
    if (a.isNumber() != b.isNumber()) return a.isNumber() ? -1 : 1;
    if (a.isNumber()) return Number::compare(*a.ifNumber(), *b.ifNumber());
    std::u16string x = toUtf16(*a.ifString()), y = toUtf16(*b.ifString());
    return x < y ? -1 : (y < x ? 1 : 0);
  };
  // Holds one order in two forms: the JSON arguments for the sort under test, and the column and
  // direction pairs for the reference. They have to be changed together. The lone flag given with
  // [0,2] has to be written out as two true entries in keys.
  struct Keys {
    const char* columns;
    const char* ascending;
    std::vector<std::pair<std::size_t, bool>> keys;
  };
  const Keys orders[] = {
      {"[1,0]", "[true,false]", {{1, true}, {0, false}}},
      {"[2]", "[false]", {{2, false}}},
      {"[0,2]", "[true]", {{0, true}, {2, true}}},
  };
  for (const Keys& order : orders) {
    // Row numbers are sorted instead of rows: expected[i] is the table row that has to end up at
    // place i.
    std::vector<std::size_t> expected(kRows);
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
      for (auto [column, up] : order.keys) {
        int c = reference(cell(a, column), cell(b, column));
        if (c != 0) return up ? c < 0 : c > 0;
      }
      // All keys tie. Answering false for both orders of a pair makes the rows equivalent to
      // std::stable_sort, which then keeps the lower row number first. Answering true here would
      // break the strict ordering that it requires.
      return false;
    });
    Value sorted = sortRows(table, fromJson(order.columns), fromJson(order.ascending), fromJson("[]"), nullptr);
    const List& result = *sorted.ifList();
    ASSERT_EQ(result.size(), kRows);
    std::size_t mismatches = 0;
    // Compares identity, so a row with equal keys in the wrong place counts as a mismatch.
    // Counting them gives one failure at the end instead of up to 100,000.
    for (std::size_t i = 0; i < kRows; ++i) mismatches += !result[i].isSameObject(rows[expected[i]]);
    EXPECT_EQ(mismatches, 0u) << order.columns;
  }
}

TEST(ListsSorting, NestedValuesDoNotRecurse) {
  // A million levels would overflow an ordinary call stack if the cells were walked with one call
  // per level. Both rows have the same deep list as their first key, where lists tie, so column 1
  // decides and the row with 1 moves to the front. Only that small cell is written out for the
  // check.
  Value deep = nestedList(1'000'000, makeList({Value::integer(1)}));
  Value table = makeList({makeList({deep, Value::integer(2)}), makeList({deep, Value::integer(1)})});
  Value sorted = sortRows(table, fromJson("[0,1]"), fromJson("[true]"), fromJson("[]"), nullptr);
  EXPECT_EQ(toJson((*(*sorted.ifList())[0].ifList())[1]), "1");
}

// A case sets either result or failure, not both. The list text is also what the argument has to
// look like after the call.
struct MergeCase {
  const char* description;
  const char* indexes;
  const char* list;
  const char* inserting;
  std::optional<std::string> result;
  std::optional<Message> failure;
};

TEST(ListsMerging, ResultsAndFailures) {
  // Four names at positions 0 to 3, so 4 is the first index past the end.
  const char* names = "[\"Ann\",\"Bo\",\"Cy\",\"Di\"]";
  // The merged text takes the place of the item named first, and the item named second is dropped.
  // So [1,3] puts Bo-Di at position 1, while [3,1] puts Di-Bo where Di was, now position 2 because
  // Bo is gone. The inserting text appears only between two texts that are both not empty; a blank
  // counts as text. Two empty texts leave one empty item.
  const MergeCase cases[] = {
      {"1 and 3", "[1,3]", names, "\"-\"", "[\"Ann\",\"Bo-Di\",\"Cy\"]", {}},
      {"3 and 1", "[3,1]", names, "\"-\"", "[\"Ann\",\"Cy\",\"Di-Bo\"]", {}},
      {"empty inserting text", "[0,1]", names, "\"\"", "[\"AnnBo\",\"Cy\",\"Di\"]", {}},
      {"only the second text", "[1,2]", "[\"Ann\",\"\",\"Cy\",\"Di\"]", "\"-\"", "[\"Ann\",\"Cy\",\"Di\"]", {}},
      {"only the first text", "[0,1]", "[\"Ann\",\"\",\"Cy\"]", "\"-\"", "[\"Ann\",\"Cy\"]", {}},
      {"both empty", "[1,2]", "[\"Ann\",\"\",\"\",\"Di\"]", "\"-\"", "[\"Ann\",\"\",\"Di\"]", {}},
      {"blanks are text", "[0,1]", "[\" \",\" \"]", "\"-\"", "[\" - \"]", {}},
      {"reals and booleans are cut", "[1.8,3]", names, "\"-\"", "[\"Ann\",\"Bo-Di\",\"Cy\"]", {}},
      {"a boolean index", "[true,3]", names, "\"-\"", "[\"Ann\",\"Bo-Di\",\"Cy\"]", {}},
      {"a number as inserting text", "[0,1]", names, "7", "[\"Ann7Bo\",\"Cy\",\"Di\"]", {}},
      {"a real as inserting text", "[0,1]", names, "2.5", "[\"Ann2.5Bo\",\"Cy\",\"Di\"]", {}},
      {"no inserting text", "[0,1]", names, "{\"$nothing\":true}", "[\"AnnBo\",\"Cy\",\"Di\"]", {}},
      {"a list as inserting text", "[0,1]", names, "[1]", "[\"AnnBo\",\"Cy\",\"Di\"]", {}},
      {"second index at the count", "[1,4]", names, "\"-\"", {}, Message::kMergeIndexOutOfRange},
      {"first index at the count", "[4,1]", names, "\"-\"", {}, Message::kMergeIndexOutOfRange},
      {"a negative index", "[-1,2]", names, "\"-\"", {}, Message::kMergeIndexOutOfRange},
      {"equal indexes", "[2,2]", names, "\"-\"", {}, Message::kMergeIndexOutOfRange},
      {"the empty list", "[0,1]", "[]", "\"-\"", {}, Message::kMergeIndexOutOfRange},
      {"beyond 32 bits is not wrapped", "[4294967297,0]", names, "\"-\"", {}, Message::kMergeIndexOutOfRange},
      {"a NaN index", "[{\"$real\":\"nan\"},1]", names, "\"-\"", {}, Message::kMergeIndexOutOfRange},
      {"a NaN second index", "[1,{\"$real\":\"nan\"}]", names, "\"-\"", {}, Message::kMergeIndexOutOfRange},
      {"an infinite index", "[{\"$real\":\"inf\"},1]", names, "\"-\"", {}, Message::kMergeIndexOutOfRange},
      {"2^64 - 1 is not -1", "[18446744073709551615,1]", names, "\"-\"", {}, Message::kMergeIndexOutOfRange},
      {"a fraction below zero is cut to 0", "[-0.5,1]", names, "\"-\"", "[\"Ann-Bo\",\"Cy\",\"Di\"]", {}},
      {"one index", "[1]", names, "\"-\"", {}, Message::kInvalidMergeIndexes},
      {"three indexes", "[1,2,3]", names, "\"-\"", {}, Message::kInvalidMergeIndexes},
      {"no indexes", "[]", names, "\"-\"", {}, Message::kInvalidMergeIndexes},
      {"no value as indexes", "{\"$nothing\":true}", names, "\"-\"", {}, Message::kInvalidMergeIndexes},
      {"a string index", "[\"1\",2]", names, "\"-\"", {}, Message::kMergeIndexesNotIntegers},
      {"a string second index", "[1,\"2\"]", names, "\"-\"", {}, Message::kMergeIndexesNotIntegers},
      {"an item that is not a string", "[0,1]", "[\"Ann\",5,\"Cy\"]", "\"-\"", {}, Message::kMergeItemNotAString},
      {"list not a list, bad indexes too", "[1]", "\"Ann\"", "\"-\"", {}, Message::kRequiresList},
  };
  // The range cases guard against narrowing. 4294967297 is 2^32 + 1, and cut to 32 bits it would
  // become 1 and pass as a valid partner for 0. The last case has two faults, a list argument that
  // is a string and a lone index, and fixes that the list is reported first.
  for (const MergeCase& c : cases) {
    Value list = fromJson(c.list);
    Error error;
    Value result = TVQFord::arrayByMergingTextAtIndexes_inArray_inserting_error(fromJson(c.indexes), list,
                                                                                fromJson(c.inserting), &error);
    expectOutcome(result, error, c.failure, c.result, c.description);
    EXPECT_EQ(toJson(list), c.list) << c.description;
  }
}

// Texts join as UTF-16 strings do: a lone high surrogate at the end of one and
// a lone low one at the start of the other make one character.
TEST(ListsMerging, SurrogateHalvesJoin) {
  // U+1F600 is the pair D83D DE00 in UTF-16. The halves come from UTF-16 literals, as valid UTF-8
  // has no form for one alone. The second literal is split before the b because a hex escape takes
  // in all the hex digits that follow, and b is one of them.
  Value list = makeList({Value::string(std::u16string_view(u"a\xD83D")), Value::string(std::u16string_view(u"\xDE00"
                                                                                                           u"b"))});
  Value merged = TVQFord::arrayByMergingTextAtIndexes_inArray_inserting_error(
      makeList({Value::integer(0), Value::integer(1)}), list, Value::string(""), nullptr);
  EXPECT_EQ(toJson(merged), "[\"a\U0001F600b\"]");
}

TEST(ListsMerging, OtherItemsAreTheSameValues) {
  // Stands at position 2 and has to be found at 1, since the second merged item is dropped.
  // Identity shows that an item outside the merge is passed on, not rebuilt from its text.
  Value kept = Value::string("an item that stays where it was");
  Value merged = TVQFord::arrayByMergingTextAtIndexes_inArray_inserting_error(
      fromJson("[0,1]"), makeList({Value::string("a"), Value::string("b"), kept}), Value::string("-"), nullptr);
  EXPECT_TRUE((*merged.ifList())[1].isSameObject(kept));
}

TEST(ListsSortingMergingHost, EndToEnd) {
  EXPECT_EQ(hostLine({"subarraysIn:sortedByIndexes:ascending:sortTypes:error:",
                      "[[\"file10\"],[\"file9\"],[\"File1\"]]", "[0]", "[true]", "[\"localizedStandardCompare:\"]"}),
            "[[\"File1\"],[\"file9\"],[\"file10\"]]");
  EXPECT_EQ(hostLine({"subarraysIn:sortedByIndexes:ascending:sortTypes:error:", "[[\"b\"],[2],[null],[\"a\"]]", "[0]",
                      "[true]", "[]"}),
            "[[null],[2],[\"a\"],[\"b\"]]");
  // There is no row to sort, yet the string flag still has to fail, and the host has to turn that
  // failure into status 1 with the message in its output.
  HostResult bad = runHost({"subarraysIn:sortedByIndexes:ascending:sortTypes:error:", "[]", "[0]", "[\"x\"]", "[]"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("List item is not a number."), std::string::npos);
  EXPECT_EQ(hostLine({"arrayByMergingTextAtIndexes:inArray:inserting:error:", "[1,3]", "[\"Ann\",\"Bo\",\"Cy\",\"Di\"]",
                      "\"-\""}),
            "[\"Ann\",\"Bo-Di\",\"Cy\"]");
}

}  // namespace
}  // namespace quorlane::testing
