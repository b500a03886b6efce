/*
 * Checks flattening, inserting and moving of list items. Flattening is compared as JSON text for
 * one level and for full depth, through separate functions and through the one that takes a flag,
 * and also when it appends to a given target. Inserting and moving share one row type and one
 * checking function, which makes the call and compares either the result or the expected failure.
 * Other tests look at object identity, very deep nesting, the operation registry and the host's
 * command line.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host_runner.h"
#include "lists_test_support.h"
#include "quorlane/Operations.h"
#include "quorlane/TVQFord.h"

namespace quorlane::testing {
namespace {

// One level means that a list item is replaced by its own items, which are not opened in turn. So
// [[],[[]],[[[]]]] becomes [[],[[]]]: the first item adds nothing, and the other two lose one pair
// of brackets. Full flattening leaves nothing of it, since there is no item at the bottom.
TEST(ListsFlattening, OneLevelAndEveryDepth) {
  struct FlattenCase {
    const char* argument;
    const char* oneLevel;
    const char* everyDepth;
  };
  const FlattenCase cases[] = {
      {"[\"a\",[\"b\",[\"c\",\"d\"]],[],\"e\",[[\"f\"]]]", "[\"a\",\"b\",[\"c\",\"d\"],\"e\",[\"f\"]]",
       "[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"]"},
      {"[]", "[]", "[]"},
      {"[1,2,3]", "[1,2,3]", "[1,2,3]"},
      {"[[[1]]]", "[[1]]", "[1]"},
      {"[[],[[]],[[[]]]]", "[[],[[]]]", "[]"},
      // Records, strings and null are never opened.
      {"[{\"a\":[1]},\"xy\",null,[{\"b\":[2]}]]", "[{\"a\":[1]},\"xy\",null,{\"b\":[2]}]",
       "[{\"a\":[1]},\"xy\",null,{\"b\":[2]}]"},
      // Arguments that are not lists: no value has no items, any other value
      // is its own one item.
      {"{\"$nothing\":true}", "[]", "[]"},
      {"\"text\"", "[\"text\"]", "[\"text\"]"},
  };
  for (const FlattenCase& c : cases) {
    Value argument = fromJson(c.argument);
    EXPECT_EQ(toJson(TVQFord::arrayByFlattening(argument)), c.oneLevel) << c.argument;
    EXPECT_EQ(toJson(TVQFord::arrayByFullyFlattening(argument)), c.everyDepth) << c.argument;
    EXPECT_EQ(toJson(TVQFord::TVQ_arrayByFlattening_fully(argument, false)), c.oneLevel) << c.argument;
    EXPECT_EQ(toJson(TVQFord::TVQ_arrayByFlattening_fully(argument, true)), c.everyDepth) << c.argument;
    EXPECT_EQ(toJson(argument), c.argument);
  }
}

// One level of flattening brings up the inner list itself, and full flattening brings up the leaf,
// once from two levels down and once from the top. Comparing text would not tell these objects
// from equal copies.
TEST(ListsFlattening, ItemsAreTheSameValues) {
  Value leaf = Value::string("a leaf long enough to live on the heap");
  Value inner = makeList({leaf});
  Value list = makeList({makeList({inner}), leaf});
  Value oneLevel = TVQFord::arrayByFlattening(list);
  const List& one = *oneLevel.ifList();
  EXPECT_TRUE(one[0].isSameObject(inner));
  Value everyDepth = TVQFord::arrayByFullyFlattening(list);
  const List& all = *everyDepth.ifList();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].isSameObject(leaf));
  EXPECT_TRUE(all[1].isSameObject(leaf));
}

// Here the target is a builder that is filled in place. Its earlier item stays in front, and the
// added items are flattened to full depth.
TEST(ListsFlattening, AddItemsAppendsToTheTarget) {
  ListBuilder target;
  target.append(Value::integer(0));
  TVQFord::TVQ_addItemsWithinArray_to(fromJson("[1,[2,[3]],[]]"), target);
  EXPECT_EQ(toJson(target.build()), "[0,1,2,3]");
}

// From the registry, as the host calls it, the filled target is the result:
// a new list that starts with the given target's items, which stays as it was.
TEST(ListsFlattening, AddItemsThroughTheRegistryGivesTheFilledTarget) {
  struct AddCase {
    const char* list;
    const char* target;
    const char* result;
  };
  // Only the added list is flattened. The target's own sublists stay closed, as [0,[1]] shows.
  const AddCase cases[] = {
      {"[1,[2,[3,[]]],[[4]]]", "[0]", "[0,1,2,3,4]"},
      {"[]", "[0,[1]]", "[0,[1]]"},
      {"[[\"a\"],{\"r\":[1]}]", "[]", "[\"a\",{\"r\":[1]}]"},
      // Arguments that are not lists read as every list argument here does.
      {"[1]", "{\"$nothing\":true}", "[1]"},
      {"[1]", "\"t\"", "[\"t\",1]"},
      {"\"s\"", "[0]", "[0,\"s\"]"},
  };
  const Operation* op = findOperation("TVQ_addItemsWithinArray:to:");
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->result, ResultKind::kValue);
  for (const AddCase& c : cases) {
    // The arguments stay in a named vector so that the target can be read again after the call.
    const std::vector<Argument> arguments = {fromJson(c.list), fromJson(c.target)};
    EXPECT_EQ(toJson(op->invoke(arguments, nullptr)), c.result) << c.list << " to " << c.target;
    EXPECT_EQ(toJson(std::get<Value>(arguments[1])), c.target) << "the given target is not changed";
  }
}

// A million levels, far beyond what recursion on the default stack survives.
TEST(ListsFlattening, DeepNestingNeedsNoStack) {
  constexpr std::size_t kDepth = 1'000'000;
  // Full flattening has to reach the 2 at the bottom and then come back for the 3 that follows the
  // deep list.
  Value deep = makeList({Value::integer(1), nestedList(kDepth, makeList({Value::integer(2)})), Value::integer(3)});
  EXPECT_EQ(toJson(TVQFord::arrayByFullyFlattening(deep)), "[1,2,3]");
  Value oneLevel = TVQFord::arrayByFlattening(deep);
  // One level takes a single pair of brackets off the middle item, which still gives one item, so
  // the count stays three. Only the count is compared, because the text would still be nested
  // almost a million levels.
  EXPECT_EQ(oneLevel.ifList()->size(), 3u);
}

// The JSON text is handed to runHost apart from the arguments, with "-" in its place, so this also
// covers reading deeply nested input.
TEST(ListsFlattening, HostAcceptsTenThousandLevels) {
  std::string json = std::string(10000, '[') + "7" + std::string(10000, ']');
  HostResult r = runHost({"arrayByFullyFlattening:", "-"}, json);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[7]\n");
}

// One row for either operation. The tables fill it by position, so the order of the fields
// matters.
struct EditCase {
  const char* description;
  std::int64_t first;   // the index, or the from index
  std::int64_t second;  // the to index (moves only)
  const char* items;    // inserted items (inserts only)
  const char* list;
  // A row sets either this or the failure, never both: the JSON text of the new list when the edit
  // succeeds, empty when it must fail.
  std::optional<std::string> result;
  std::optional<Message> failure;
};

// Both texts are parsed whichever operation runs, so rows for moves still need valid JSON for the
// items and give an empty list. For inserts the second index is ignored.
void expectEdit(const EditCase& c, bool moving) {
  Value items = fromJson(c.items), list = fromJson(c.list);
  Error error;
  Value result = moving ? TVQFord::arrayByMovingItemAt_toIndex_inArray_error(c.first, c.second, list, &error)
                        : TVQFord::arrayByInsertingItems_inArray_atIndex_error(items, list, c.first, &error);
  expectOutcome(result, error, c.failure, c.result, c.description);
  EXPECT_EQ(toJson(list), c.list) << c.description << ": argument changed";
  EXPECT_EQ(toJson(items), c.items) << c.description << ": argument changed";
}

// The index may run from 0 up to and including the count, where the items are appended: with three
// items 3 works and 4 fails. The main list is checked before the items, so a row with both missing
// reports the main list. Unlike in flattening, a value that is not a list is refused here instead
// of being read as a list of one.
TEST(ListsInserting, ResultsAndFailures) {
  const char* abc = "[\"a\",\"b\",\"c\"]";
  const EditCase cases[] = {
      {"at 0", 0, 0, "[\"x\",\"y\"]", abc, "[\"x\",\"y\",\"a\",\"b\",\"c\"]", {}},
      {"at 1", 1, 0, "[\"x\",\"y\"]", abc, "[\"a\",\"x\",\"y\",\"b\",\"c\"]", {}},
      {"at the count", 3, 0, "[\"x\",\"y\"]", abc, "[\"a\",\"b\",\"c\",\"x\",\"y\"]", {}},
      {"a list goes in whole", 1, 0, "[[\"x\"]]", abc, "[\"a\",[\"x\"],\"b\",\"c\"]", {}},
      {"no items", 2, 0, "[]", abc, abc, {}},
      {"into the empty list", 0, 0, "[1,2]", "[]", "[1,2]", {}},
      {"past the count", 4, 0, "[\"x\"]", abc, {}, Message::kIndexOutOfRange},
      {"negative", -1, 0, "[\"x\"]", abc, {}, Message::kIndexOutOfRange},
      {"into the empty list at 1", 1, 0, "[1]", "[]", {}, Message::kIndexOutOfRange},
      {"items not a list", 0, 0, "5", abc, {}, Message::kInsertedNotAList},
      {"no items given", 0, 0, "{\"$nothing\":true}", abc, {}, Message::kNoListForInsertion},
      {"main list missing, items missing too",
       0,
       0,
       "{\"$nothing\":true}",
       "{\"$nothing\":true}",
       {},
       Message::kRequiresList},
      {"main list not a list", 0, 0, "[1]", "\"abc\"", {}, Message::kRequiresList},
  };
  for (const EditCase& c : cases) expectEdit(c, false);
}

// The to index refers to the list as it was before the move: the item lands in front of whatever
// stood there. Moving 0 to 2 in a, b, c, d puts a before c and gives b, a, c, d. Hence a move to
// the item's own index or to the next one changes nothing. The to index may equal the count, which
// means the end, but the from index must name an existing item.
TEST(ListsMoving, ResultsAndFailures) {
  const char* abcd = "[\"a\",\"b\",\"c\",\"d\"]";
  const EditCase cases[] = {
      {"3 to 1", 3, 1, "[]", abcd, "[\"a\",\"d\",\"b\",\"c\"]", {}},
      {"3 to 0", 3, 0, "[]", abcd, "[\"d\",\"a\",\"b\",\"c\"]", {}},
      {"0 to 2", 0, 2, "[]", abcd, "[\"b\",\"a\",\"c\",\"d\"]", {}},
      {"0 to the count", 0, 4, "[]", abcd, "[\"b\",\"c\",\"d\",\"a\"]", {}},
      {"forward by one is no move", 1, 2, "[]", abcd, abcd, {}},
      {"1 to 3", 1, 3, "[]", abcd, "[\"a\",\"c\",\"b\",\"d\"]", {}},
      {"to itself", 2, 2, "[]", abcd, abcd, {}},
      {"one item, 0 to 0", 0, 0, "[]", "[1]", "[1]", {}},
      {"one item, 0 to 1", 0, 1, "[]", "[1]", "[1]", {}},
      {"one item, from 1", 1, 0, "[]", "[1]", {}, Message::kIndexOutOfRange},
      {"from the count", 4, 0, "[]", abcd, {}, Message::kIndexOutOfRange},
      {"to past the count", 0, 5, "[]", abcd, {}, Message::kIndexOutOfRange},
      {"from negative", -1, 0, "[]", abcd, {}, Message::kIndexOutOfRange},
      {"to negative", 0, -1, "[]", abcd, {}, Message::kIndexOutOfRange},
      {"empty list", 0, 0, "[]", "[]", {}, Message::kIndexOutOfRange},
      {"not a list", 0, 0, "[]", "{\"a\":1}", {}, Message::kRequiresList},
  };
  for (const EditCase& c : cases) expectEdit(c, true);
}

TEST(ListsMoving, MovedAndOtherItemsAreTheSameValues) {
  Value moved = fromJson("[\"a sublist that is moved\"]");
  Value other = Value::string("another item long enough for the heap");
  // With two items, index 2 is the end, so the two swap places. The call passes no place for an
  // error.
  Value result = TVQFord::arrayByMovingItemAt_toIndex_inArray_error(0, 2, makeList({moved, other}), nullptr);
  EXPECT_TRUE((*result.ifList())[0].isSameObject(other));
  EXPECT_TRUE((*result.ifList())[1].isSameObject(moved));
}

TEST(ListsEditingHost, EndToEnd) {
  EXPECT_EQ(hostLine({"arrayByFullyFlattening:", "[1,[2,[3,4]],[],5,[[6]]]"}), "[1,2,3,4,5,6]");
  EXPECT_EQ(hostLine({"arrayByFlattening:", "[1,[2,[3,4]],[],5,[[6]]]"}), "[1,2,[3,4],5,[6]]");
  EXPECT_EQ(hostLine({"TVQ_arrayByFlattening:fully:", "[[1],[[2]]]", "true"}), "[1,2]");
  EXPECT_EQ(hostLine({"TVQ_addItemsWithinArray:to:", "[1,[2]]", "[0]"}), "[0,1,2]");
  EXPECT_EQ(hostLine({"arrayByInsertingItems:inArray:atIndex:error:", "[8,9]", "[1,2,3]", "1"}), "[1,8,9,2,3]");
  // Index 4 is one past the last of four items. The host then exits with status 1, and the message
  // is looked for in its output, not in its error text.
  HostResult moved = runHost({"arrayByMovingItemAt:toIndex:inArray:error:", "4", "0", "[1,2,3,4]"});
  EXPECT_EQ(moved.status, 1);
  EXPECT_NE(moved.out.find("Index is out of range."), std::string::npos);
}

}  // namespace
}  // namespace quorlane::testing
