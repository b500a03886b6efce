/*
 * Checks list searches, the conversion of an index set to a list, and the sum, maximum and minimum
 * of a list, both by direct calls on TVQFord and through the host runner. Most tests run a table
 * of cases whose arguments and expected results are JSON text: fromJson makes the values, toJson
 * writes the result back for comparison. What that text cannot show, such as a signed against an
 * unsigned integer, is read from the number object. The large search builds its expected positions
 * with a plain scan.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host_runner.h"
#include "lists_test_support.h"
#include "quorlane/TVQFord.h"

namespace quorlane::testing {
namespace {

// The two expected lists share out the positions of the list: an item stands in one or the other,
// never in both. Items 0 and 2 found in a list of four leave 1 and 3 for the inverted call.
struct SearchCase {
  const char* description;
  const char* searched;
  const char* list;
  const char* positions;  // with a false inverting flag
  const char* inverted;   // with a true one: the complement
};

TEST(ListsSearching, PositionsOfOneItem) {
  // Matching goes by value across number kinds, so 1, 1.0 and true are all found by 1, also inside
  // sublists. When there is no searched item, not even null matches, and the inverted call gives
  // all positions.
  const SearchCase cases[] = {
      {"found twice", "\"a\"", "[\"a\",\"b\",\"a\",\"c\"]", "[0,2]", "[1,3]"},
      {"found nowhere", "\"d\"", "[\"a\",\"b\",\"a\",\"c\"]", "[]", "[0,1,2,3]"},
      {"found everywhere", "1", "[1,1.0,true]", "[0,1,2]", "[]"},
      {"a string never finds a number", "\"1\"", "[1,\"1\"]", "[1]", "[0]"},
      {"case counts", "\"A\"", "[\"a\",\"A\"]", "[1]", "[0]"},
      {"sublists item by item", "[1,[2]]", "[[1,[2]],[1,2],[1,[2.0]],[[1,[2]]]]", "[0,2]", "[1,3]"},
      {"records by their entries", "{\"a\":1}", "[{\"a\":1},{\"a\":2},{\"a\":1,\"b\":2}]", "[0]", "[1,2]"},
      {"the null value", "null", "[null,0,\"\",null]", "[0,3]", "[1,2]"},
      {"dates by time", "{\"$date\":\"2024-05-01T12:00:00Z\"}",
       "[{\"$date\":\"2024-05-01T12:00:00Z\"},{\"$date\":\"2024-05-01T12:00:01Z\"}]", "[0]", "[1]"},
      {"NaN equals NaN", "{\"$real\":\"nan\"}", "[{\"$real\":\"nan\"},1]", "[0]", "[1]"},
      {"-0 equals 0", "-0.0", "[0,1]", "[0]", "[1]"},
      {"the empty list", "1", "[]", "[]", "[]"},
      {"no list", "1", "{\"$nothing\":true}", "[]", "[]"},
      {"no searched item matches nothing", "{\"$nothing\":true}", "[1,null]", "[]", "[0,1]"},
      {"a list argument that is not a list is its one item", "5", "5", "[0]", "[]"},
  };
  for (const SearchCase& c : cases) {
    Value searched = fromJson(c.searched), list = fromJson(c.list);
    EXPECT_EQ(toJson(TVQFord::indexesOfItem_inArray_inverting(searched, list, false)), c.positions) << c.description;
    EXPECT_EQ(toJson(TVQFord::indexesOfItem_inArray_inverting(searched, list, true)), c.inverted) << c.description;
    // Tested after both searches, so a change made to the argument by either one shows. It also
    // means that each list text has to be spelled the way toJson writes it.
    EXPECT_EQ(toJson(list), c.list);
  }
}

TEST(ListsSearching, PositionsOfAnyOfSeveralItems) {
  // The searched list holds the wanted items, so a sublist has to be wrapped: [[1]] looks for the
  // item [1] and finds position 0, neither the bare 1 nor [[1]]. Positions follow the list, not
  // the order of the searched items.
  const SearchCase cases[] = {
      {"two of them", "[\"c\",\"a\"]", "[\"a\",\"b\",\"a\",\"c\"]", "[0,2,3]", "[1]"},
      {"none searched", "[]", "[\"a\",\"b\"]", "[]", "[0,1]"},
      {"no value searched", "{\"$nothing\":true}", "[\"a\"]", "[]", "[0]"},
      {"one value that is not a list", "\"b\"", "[\"a\",\"b\"]", "[1]", "[0]"},
      {"numbers across kinds", "[2,true]", "[1.0,2.0,3,\"2\"]", "[0,1]", "[2,3]"},
      {"a sublist", "[[1]]", "[[1],1,[[1]]]", "[0]", "[1,2]"},
  };
  for (const SearchCase& c : cases) {
    Value searched = fromJson(c.searched), list = fromJson(c.list);
    EXPECT_EQ(toJson(TVQFord::indexesOfItems_inArray_inverting(searched, list, false)), c.positions) << c.description;
    EXPECT_EQ(toJson(TVQFord::indexesOfItems_inArray_inverting(searched, list, true)), c.inverted) << c.description;
  }
}

// Enough searched items for the hashed lookup, checked against a plain scan
// with the value model's own equality.
TEST(ListsSearching, ManySearchedItemsAgreeWithAPlainScan) {
  // Values that are equal across kinds, such as 1 and true, need equal hashes, or the lookup would
  // lose positions that the scan finds.
  Value searched = fromJson(
      "[1,2.5,\"x\",\"a longer text that lives on the heap\",null,[1,2],{\"k\":1},true,-0.0,{\"$real\":\"nan\"},"
      "{\"$date\":\"2024-05-01T12:00:00Z\"},18446744073709551615]");
  // Near misses stand beside the matches. The last two large integers differ by 1 and would become
  // the same number if rounded to a double.
  Value list = fromJson(
      "[0,1,1.0,2.5,\"x\",\"X\",\"a longer text that lives on the heap\",null,[1,2],[1,2.0],[2,1],{\"k\":1},"
      "{\"k\":true},0,false,{\"$real\":\"nan\"},{\"$date\":\"2024-05-01T12:00:00Z\"},18446744073709551615,"
      "18446744073709551614,\"1\",[[1,2]]]");
  std::vector<std::int64_t> expected;
  const List& items = *list.ifList();
  for (std::size_t i = 0; i < items.size(); ++i)
    for (const Value& wanted : *searched.ifList())
      if (wanted == items[i]) {
        expected.push_back(static_cast<std::int64_t>(i));
        // Both 1 and true equal the item 1, yet its position may be listed only once.
        break;
      }
  // Keeps the comparison meaningful: two nearly empty lists would agree without proving much.
  ASSERT_GT(expected.size(), 10u);
  Value found = TVQFord::indexesOfItems_inArray_inverting(searched, list, false);
  std::vector<std::int64_t> positions;
  for (const Value& p : *found.ifList()) positions.push_back(p.ifNumber()->integerValue());
  EXPECT_EQ(positions, expected);
}

TEST(ListsSearching, PositionsAreSignedIntegers) {
  Value found = TVQFord::indexesOfItem_inArray_inverting(Value::integer(1), fromJson("[0,1]"), false);
  // In JSON a signed and an unsigned 0 look the same, so the kind is asked of the number.
  EXPECT_EQ((*found.ifList())[0].ifNumber()->kind(), NumberKind::kSigned);
}

TEST(ListsIndexSets, AscendingUnsignedIntegers) {
  Value list = TVQFord::arrayWithIndexSet(Value::indexSet({9, 2, 5, 2}));
  EXPECT_EQ(toJson(list), "[2,5,9]");
  EXPECT_EQ((*list.ifList())[0].ifNumber()->kind(), NumberKind::kUnsigned);
  EXPECT_EQ(toJson(TVQFord::arrayWithIndexSet(Value::indexSet({}))), "[]");
  // Neither no value nor a plain list is an index set. Both give the empty list, as the method has
  // no error slot to report through.
  EXPECT_EQ(toJson(TVQFord::arrayWithIndexSet(Value())), "[]");
  EXPECT_EQ(toJson(TVQFord::arrayWithIndexSet(fromJson("[1,2]"))), "[]");
}

TEST(ListsSummary, SumMaximumMinimum) {
  struct SummaryCase {
    const char* list;
    const char* result;
  };
  // The order is sum, maximum, minimum. For [-5,-2,-9] a maximum that started from 0 would wrongly
  // win over -2. Without items the maximum is the lowest finite double and the minimum the
  // highest, so the minimum exceeds the maximum.
  const SummaryCase cases[] = {
      {"[-5,-2,-9]", "[-16.0,-2.0,-9.0]"},
      {"[7]", "[7.0,7.0,7.0]"},
      {"[1,2,3]", "[6.0,3.0,1.0]"},
      {"[true,2]", "[3.0,2.0,1.0]"},
      {"[]", "[0.0,-1.7976931348623157e308,1.7976931348623157e308]"},
      {"{\"$nothing\":true}", "[0.0,-1.7976931348623157e308,1.7976931348623157e308]"},
      {"4", "[4.0,4.0,4.0]"},
      // NaN spoils the sum but never becomes the maximum or the minimum.
      {"[1,{\"$real\":\"nan\"},3]", "[{\"$real\":\"nan\"},3.0,1.0]"},
  };
  for (const SummaryCase& c : cases) {
    Error error;
    EXPECT_EQ(toJson(TVQFord::sumMaxMinOf_error(fromJson(c.list), &error)), c.result) << c.list;
    EXPECT_FALSE(error.isSet());
  }
  // Digits in a string do not help: "12" is taken as a list of one item, and that item is not a
  // number.
  for (const char* bad : {"[1,\"2\"]", "[null]", "\"12\"", "[[1]]"}) {
    Error error;
    EXPECT_TRUE(TVQFord::sumMaxMinOf_error(fromJson(bad), &error).isNothing()) << bad;
    EXPECT_EQ(error.message(), Message::kItemNotANumber) << bad;
  }
  Value summary = TVQFord::sumMaxMinOf_error(fromJson("[1,2]"), nullptr);
  for (const Value& number : *summary.ifList()) EXPECT_TRUE(number.ifNumber()->isReal());
}

TEST(ListsSearchingHost, EndToEnd) {
  // The first text names the method, the others are its arguments as JSON. The error part of a
  // name gets no text of its own.
  EXPECT_EQ(hostLine({"indexesOfItem:inArray:inverting:", "\"a\"", "[\"a\",\"b\",\"a\",\"c\"]", "false"}), "[0,2]");
  EXPECT_EQ(hostLine({"indexesOfItem:inArray:inverting:", "\"a\"", "[\"a\",\"b\",\"a\",\"c\"]", "true"}), "[1,3]");
  EXPECT_EQ(hostLine({"indexesOfItems:inArray:inverting:", "[\"c\",\"a\"]", "[\"a\",\"b\",\"a\",\"c\"]", "true"}),
            "[1]");
  EXPECT_EQ(hostLine({"arrayWithIndexSet:", "{\"$indexSet\":[5,0,2]}"}), "[0,2,5]");
  EXPECT_EQ(hostLine({"sumMaxMinOf:error:", "[1,2,3]"}), "[6.0,3.0,1.0]");
  HostResult bad = runHost({"sumMaxMinOf:error:", "[1,\"2\"]"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("List item is not a number."), std::string::npos);
}

}  // namespace
}  // namespace quorlane::testing
