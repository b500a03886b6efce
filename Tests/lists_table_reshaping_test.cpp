/*
 * Checks the operations that give lists another shape: padding rows to one length, turning columns
 * into rows, cutting a list into groups, inserting a column and making records from rows. Most
 * case tables go through expectCase, which calls the operation by function pointer, judges the
 * outcome and tests that both arguments are unchanged. Column insertion has a loop of its own, as
 * its index is a plain integer. Other tests look at which rows and items are passed on as the same
 * objects, at the error slot, and at what the host prints.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host_runner.h"
#include "lists_test_support.h"
#include "quorlane/TVQFord.h"

namespace quorlane::testing {
namespace {

// One call of a two-argument table operation and what it must give: the
// result's JSON, or the message it fails with.
struct Case {
  const char* description;
  const char* first;
  const char* second;
  // A case sets either this or failure, never both.
  std::optional<std::string> result;
  std::optional<Message> failure;
};

using TwoArgumentOperation = Value (*)(const Value&, const Value&, Error*);

// Both arguments are written out before the call and compared with that text afterwards, so a case
// may spell its JSON differently from toJson. The operation is a plain function pointer, which
// means a lambda passed here cannot capture anything.
void expectCase(TwoArgumentOperation operation, const Case& c) {
  Value first = fromJson(c.first), second = fromJson(c.second);
  std::string firstBefore = toJson(first), secondBefore = toJson(second);
  Error error;
  Value result = operation(first, second, &error);
  expectOutcome(result, error, c.failure, c.result, c.description);
  EXPECT_EQ(toJson(first), firstBefore) << c.description << ": argument changed";
  EXPECT_EQ(toJson(second), secondBefore) << c.description << ": argument changed";
}

TEST(ListsPadding, ResultsAndFailures) {
  // The longest row sets the width: beside [1,2,3], the row [4] gets two pad values and the empty
  // row three. The pad value goes in whole, so padding with [0] adds a list and not the number 0.
  // A table that is not a list fails here; it is not taken as a list of one item.
  const Case cases[] = {
      {"ragged rows", "[[1,2,3],[4],[]]", "0", "[[1,2,3],[4,0,0],[0,0,0]]", {}},
      {"a list pads as one item", "[[1,2],[3]]", "[0]", "[[1,2],[3,[0]]]", {}},
      {"rows of one length", "[[1],[2]]", "\"x\"", "[[1],[2]]", {}},
      {"empty rows", "[[],[]]", "0", "[[],[]]", {}},
      {"a record pads", "[[1,2],[3]]", "{\"a\":1}", "[[1,2],[3,{\"a\":1}]]", {}},
      {"no value pads as the null value", "[[1,2],[]]", "{\"$nothing\":true}", "[[1,2],[null,null]]", {}},
      {"empty table, no pad value", "[]", "{\"$nothing\":true}", "[]", {}},
      {"an item that is not a list", "[[1],2]", "0", {}, Message::kRequiresListOfLists},
      {"a later bad row fails even after good rows", "[[1],[1,2],\"x\"]", "0", {}, Message::kRequiresListOfLists},
      {"a table that is not a list", "\"abc\"", "0", {}, Message::kRequiresListOfLists},
      {"no table", "{\"$nothing\":true}", "0", {}, Message::kRequiresListOfLists},
  };
  for (const Case& c : cases) expectCase(&TVQFord::subarraysIn_paddedWith_error, c);
}

TEST(ListsPadding, KeepsRowsAndItemsAsTheSameValues) {
  Value longRow = fromJson("[\"a long string that lives on the heap\",2,3]");
  Value shortRow = fromJson("[[\"nested\"]]");
  Value pad = fromJson("{\"k\":\"v\"}");
  Value table = makeList({longRow, shortRow});
  Value result = TVQFord::subarraysIn_paddedWith_error(table, pad, nullptr);
  const List& rows = *result.ifList();
  // The longest row already has the full width and is passed on as it is. The shorter one becomes
  // a new list, because the caller's row may not change, but it holds the old item and the very
  // same pad object in both added places.
  EXPECT_TRUE(rows[0].isSameObject(longRow));
  EXPECT_FALSE(rows[1].isSameObject(shortRow));
  EXPECT_TRUE((*rows[1].ifList())[0].isSameObject((*shortRow.ifList())[0]));
  EXPECT_TRUE((*rows[1].ifList())[1].isSameObject(pad));
  EXPECT_TRUE((*rows[1].ifList())[2].isSameObject(pad));

  Value empty = ListBuilder().build();
  // Without rows there is nothing to build, so the table itself comes back, even when there is no
  // pad value.
  EXPECT_TRUE(TVQFord::subarraysIn_paddedWith_error(empty, Value(), nullptr).isSameObject(empty));
}

TEST(ListsColsToRows, ResultsAndFailures) {
  // The item at row r and column c moves to row c and column r, so 3 at (0,2) ends up at (2,0).
  // Rows without items have no columns and give the empty list, whereas a table without rows is a
  // failure. Rows are tested in order: in [[1,2],[3],4] the short second row is reported before
  // the 4 is reached. A first item that is not a list has a different message from a later one.
  const Case cases[] = {
      {"two rows", "[[1,2,3],[4,5,6]]", "0", "[[1,4],[2,5],[3,6]]", {}},
      {"one row", "[[1,2,3]]", "0", "[[1],[2],[3]]", {}},
      {"rows without items", "[[],[]]", "0", "[]", {}},
      {"a list item stays one item", "[[[1],2],[3,[4]]]", "0", "[[[1],3],[2,[4]]]", {}},
      {"not a list", "{\"a\":1}", "0", {}, Message::kRequiresListOfLists},
      {"empty table", "[]", "0", {}, Message::kColsToRowsOnEmptyList},
      {"first item not a list", "[1,[2]]", "0", {}, Message::kColsToRowsNotSolelyLists},
      {"later item not a list", "[[1],2]", "0", {}, Message::kListsListNotAList},
      {"second row is met before the third", "[[1,2],[3],4]", "0", {}, Message::kColsToRowsDifferingCounts},
      {"an empty row among others", "[[],[1]]", "0", {}, Message::kColsToRowsDifferingCounts},
  };
  // Fits the one-argument operation to the pointer type that expectCase takes. It must capture
  // nothing, or it would not convert to a function pointer.
  auto colsToRows = [](const Value& table, const Value&, Error* error) {
    return TVQFord::colsToRowsIn_error(table, error);
  };
  for (const Case& c : cases) expectCase(colsToRows, c);
}

// More columns than one block of the transposition, and items on the heap.
TEST(ListsColsToRows, WideTableKeepsEveryItemInPlace) {
  // The two sizes differ, so a result with rows and columns mixed up fails on its counts.
  constexpr std::size_t kRows = 7, kColumns = 150;
  ListBuilder table(kRows);
  for (std::size_t r = 0; r < kRows; ++r) {
    ListBuilder row(kColumns);
    for (std::size_t c = 0; c < kColumns; ++c)
      row.append(Value::string("item at row " + std::to_string(r) + " column " + std::to_string(c)));
    table.append(row.build());
  }
  Value rows = table.build();
  Value columns = TVQFord::colsToRowsIn_error(rows, nullptr);
  // The counts are asserted before any indexing, so a result that is too short ends the test
  // instead of being read past its end.
  ASSERT_EQ(columns.ifList()->size(), kColumns);
  for (std::size_t c = 0; c < kColumns; ++c) {
    const List& column = *(*columns.ifList())[c].ifList();
    ASSERT_EQ(column.size(), kRows);
    for (std::size_t r = 0; r < kRows; ++r)
      EXPECT_TRUE(column[r].isSameObject((*(*rows.ifList())[r].ifList())[c])) << r << "," << c;
  }
}

TEST(ListsGrouping, ResultsAndFailures) {
  // The size is first cut to a whole number and then has to be above 1, so 2.9 groups by 2, while
  // true counts as 1 and fails. From a string the leading number is read, after blanks and a sign:
  // "  +2 pears" gives 2, "two" gives nothing usable. A number too large for an integer type still
  // acts as a size above the count and yields one group. The last group takes what is left over.
  const Case cases[] = {
      {"by 2", "[1,2,3,4,5]", "2", "[[1,2],[3,4],[5]]", {}},
      {"by the count", "[1,2,3,4,5]", "5", "[[1,2,3,4,5]]", {}},
      {"by more than the count", "[1,2,3,4,5]", "7", "[[1,2,3,4,5]]", {}},
      {"a real is cut toward zero", "[1,2,3,4,5]", "2.9", "[[1,2],[3,4],[5]]", {}},
      {"a string holding a number", "[1,2,3,4,5]", "\"3\"", "[[1,2,3],[4,5]]", {}},
      {"a string with blanks, a sign and text after", "[1,2,3]", "\"  +2 pears\"", "[[1,2],[3]]", {}},
      {"a huge number", "[1,2]", "\"99999999999999999999999\"", "[[1,2]]", {}},
      {"empty list by 2", "[]", "2", "[]", {}},
      {"lists stay items", "[[1],[2],[3]]", "2", "[[[1],[2]],[[3]]]", {}},
      {"by 1", "[1,2,3,4,5]", "1", {}, Message::kGroupingValueNotAbove1},
      {"by 0", "[1,2,3,4,5]", "0", {}, Message::kGroupingValueNotAbove1},
      {"by -3", "[1,2,3,4,5]", "-3", {}, Message::kGroupingValueNotAbove1},
      {"by true", "[1,2,3,4,5]", "true", {}, Message::kGroupingValueNotAbove1},
      {"by no value", "[1,2,3,4,5]", "{\"$nothing\":true}", {}, Message::kGroupingValueNotAbove1},
      {"by a string without digits", "[1,2,3]", "\"two\"", {}, Message::kGroupingValueNotAbove1},
      {"by a huge negative string", "[1,2,3]", "\"-99999999999999999999\"", {}, Message::kGroupingValueNotAbove1},
      {"by a list", "[1,2,3]", "[3]", {}, Message::kGroupingValueNotAbove1},
      {"empty list by 1: the size is tested", "[]", "1", {}, Message::kGroupingValueNotAbove1},
      {"not a list", "\"abc\"", "2", {}, Message::kRequiresList},
      {"not a list, bad size too", "{\"$nothing\":true}", "0", {}, Message::kRequiresList},
  };
  // Two cases fix the order of the tests: the list argument is judged before the size, and the
  // size is judged even when the list is empty and no group would be made.
  for (const Case& c : cases) expectCase(&TVQFord::subarraysFrom_groupedBy_error, c);
}

TEST(ListsInsertingAColumn, ResultsAndFailures) {
  struct InsertCase {
    const char* description;
    const char* table;
    const char* items;
    std::int64_t index;
    std::optional<std::string> result;
    std::optional<Message> failure;
  };
  // Item r goes into row r, so the two counts have to agree. The index may equal a row's length,
  // which appends: 2 works on a row of two, 3 does not. Each row is measured by itself, so 2 fits
  // [1,2,3] but fails on [4]. In [[1],2] the index 5 already fails on the first row, before the
  // second is found not to be a list. Two empty lists have no row to measure, so even 99 passes.
  const InsertCase cases[] = {
      {"at 0", "[[1,2],[3,4]]", "[8,9]", 0, "[[8,1,2],[9,3,4]]", {}},
      {"at 1", "[[1,2],[3,4]]", "[8,9]", 1, "[[1,8,2],[3,9,4]]", {}},
      {"at the end", "[[1,2],[3,4]]", "[8,9]", 2, "[[1,2,8],[3,4,9]]", {}},
      {"a list goes in as one item", "[[1],[2]]", "[[8],[9]]", 1, "[[1,[8]],[2,[9]]]", {}},
      {"both empty, any index", "[]", "[]", 99, "[]", {}},
      {"past the end", "[[1,2],[3,4]]", "[8,9]", 3, {}, Message::kIndexOutOfRange},
      {"negative", "[[1,2],[3,4]]", "[8,9]", -1, {}, Message::kIndexOutOfRange},
      {"second row too short", "[[1,2,3],[4]]", "[8,9]", 2, {}, Message::kIndexOutOfRange},
      {"a row that is not a list", "[[1],2]", "[8,9]", 0, {}, Message::kMainListNotListOfLists},
      {"the first row fails first", "[[1],2]", "[8,9]", 5, {}, Message::kIndexOutOfRange},
      {"counts differ", "[[1]]", "[8,9]", 0, {}, Message::kInsertingCountMismatch},
      {"items not a list", "[[1]]", "8", 0, {}, Message::kInsertedNotAList},
      {"table not a list", "8", "8", 0, {}, Message::kRequiresListOfLists},
  };
  for (const InsertCase& c : cases) {
    Value table = fromJson(c.table), items = fromJson(c.items);
    Error error;
    Value result = TVQFord::subarraysIn_withItems_insertedAtIndex_error(table, items, c.index, &error);
    expectOutcome(result, error, c.failure, c.result, c.description);
    EXPECT_EQ(toJson(table), c.table) << c.description;
  }
}

TEST(ListsInsertingAColumn, CarriesTheInsertedItemsThemselves) {
  Value inserted = fromJson("{\"a record\":\"that is carried over\"}");
  Value row = fromJson("[\"first\",\"second item, long enough for the heap\"]");
  // Inserting at 1 goes between the two items of the row, so the second one has to move to 2 and
  // still be the same object.
  Value result =
      TVQFord::subarraysIn_withItems_insertedAtIndex_error(makeList({row}), makeList({inserted}), 1, nullptr);
  const List& newRow = *(*result.ifList())[0].ifList();
  EXPECT_TRUE(newRow[1].isSameObject(inserted));
  EXPECT_TRUE(newRow[2].isSameObject((*row.ifList())[1]));
}

TEST(ListsRowsAsRecords, ResultsAndFailures) {
  // Label i names item i, so a row needs exactly as many items as there are labels. With the
  // labels x and x, the 2 of [1,2] replaces the 1. Cases with two faults fix the order of the
  // tests: an empty table is reported before a bad label, and a bad label before a bad row.
  const Case cases[] = {
      {"two rows", "[[1,2],[3,4]]", "[\"name\",\"age\"]", "[{\"name\":1,\"age\":2},{\"name\":3,\"age\":4}]", {}},
      {"a label given twice keeps the later item", "[[1,2]]", "[\"x\",\"x\"]", "[{\"x\":2}]", {}},
      {"null is stored", "[[null]]", "[\"x\"]", "[{\"x\":null}]", {}},
      {"no labels, empty rows", "[[],[]]", "[]", "[{},{}]", {}},
      {"no value as labels, empty rows", "[[]]", "{\"$nothing\":true}", "[{}]", {}},
      {"one string as labels is the one label", "[[1],[2]]", "\"n\"", "[{\"n\":1},{\"n\":2}]", {}},
      {"empty table", "[]", "[1]", {}, Message::kEmptyList},
      {"a label that is not a string, bad rows too", "[[1,2],3]", "[\"a\",1]", {}, Message::kLabelsMustBeStrings},
      {"a number as labels", "[[1]]", "5", {}, Message::kLabelsMustBeStrings},
      {"a row too short", "[[1,2],[3]]", "[\"a\",\"b\"]", {}, Message::kLabelCountMismatch},
      {"a row that is not a list", "[[1,2],3]", "[\"a\",\"b\"]", {}, Message::kNotSolelyLists},
      {"no value as labels, a row with items", "[[1]]", "{\"$nothing\":true}", {}, Message::kLabelCountMismatch},
      {"table not a list", "{\"a\":[1]}", "[\"a\"]", {}, Message::kRequiresListOfLists},
  };
  for (const Case& c : cases) expectCase(&TVQFord::subarraysIn_asDictionariesUsingLabels_error, c);
}

TEST(ListsErrorSlot, FailureWithoutSlotAndSuccessLeavesSlot) {
  // A failure with no slot to write to has to return nothing without touching the null pointer.
  EXPECT_TRUE(TVQFord::colsToRowsIn_error(ListBuilder().build(), nullptr).isNothing());
  // The slot already holds an unrelated message, and a successful call must leave it there. A
  // caller who reuses a slot therefore has to judge by the result, not by whether the slot is set.
  Error earlier(Message::kNoMetadata);
  Value result = TVQFord::colsToRowsIn_error(fromJson("[[1]]"), &earlier);
  EXPECT_EQ(toJson(result), "[[1]]");
  EXPECT_EQ(earlier.message(), Message::kNoMetadata);
}

TEST(ListsTableReshapingHost, EndToEnd) {
  HostResult cols = runHost({"colsToRowsIn:error:", "[[1,2,3],[4,5,6]]"});
  EXPECT_EQ(cols.status, 0);
  EXPECT_EQ(cols.out, "[[1,4],[2,5],[3,6]]\n");

  // The failure arrives as one JSON line in the captured output, together with status 1. The whole
  // line is compared, so a change to its keys, their order or the message text shows here.
  HostResult grouped = runHost({"subarraysFrom:groupedBy:error:", "[1,2,3,4,5]", "1"});
  EXPECT_EQ(grouped.status, 1);
  EXPECT_EQ(grouped.out,
            "{\"$error\":{\"domain\":\"TVQErrorDomain\",\"code\":-10000,\"message\":\"The grouping value must be a "
            "positive number above 1.\"}}\n");

  EXPECT_EQ(hostLine({"subarraysIn:paddedWith:error:", "[[1,2,3],[4],[]]", "0"}), "[[1,2,3],[4,0,0],[0,0,0]]");
  // In the direct call the index is a plain integer; here it comes as the text 1, like the other
  // arguments.
  EXPECT_EQ(hostLine({"subarraysIn:withItems:insertedAtIndex:error:", "[[1,2],[3,4]]", "[8,9]", "1"}),
            "[[1,8,2],[3,9,4]]");
  EXPECT_EQ(hostLine({"subarraysIn:asDictionariesUsingLabels:error:", "[[1,2]]", "[\"name\",\"age\"]"}),
            "[{\"name\":1,\"age\":2}]");
}

}  // namespace
}  // namespace quorlane::testing
