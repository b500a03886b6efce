/*
 * Checks how list operations recognise, remove and replace empty items. Table rows hold JSON
 * texts: fromJson turns them into values, TVQFord works on these, and toJson turns the result back
 * into text for comparison. Further tests compare object identity, which text cannot show, and use
 * lists a million levels deep. The last test sends the same operations through the host as command
 * arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include "host_runner.h"
#include "lists_test_support.h"
#include "quorlane/TVQFord.h"

namespace quorlane::testing {
namespace {

// Emptiness is decided through all levels: a list is empty when nothing but null, empty strings
// and empty lists is found inside. In [[],[[],["x"]]] the one "x" at the bottom makes the whole
// list non-empty. A space, zero, false and an empty record count as content.
TEST(ListsBlanks, WhatIsEmpty) {
  struct EmptyCase {
    const char* value;
    bool empty;
  };
  const EmptyCase cases[] = {
      {"null", true},
      {"\"\"", true},
      {"[]", true},
      {"[\"\",null,[],[[\"\"]]]", true},
      {"\" \"", false},
      {"0", false},
      {"false", false},
      {"{}", false},
      {"[{}]", false},
      {"[null,[[[0]]]]", false},
      {"[[],[[],[\"x\"]]]", false},
      {"{\"$date\":\"2024-05-01T12:00:00Z\"}", false},
      {"{\"$nothing\":true}", false},
  };
  for (const EmptyCase& c : cases) EXPECT_EQ(TVQFord::TVQ_itemIsAnEmpty(fromJson(c.value)), c.empty) << c.value;
}

// Deleting drops empty items wherever they stand, trimming only the run at the end. For
// ["","a",[],"b",["",[null]]] deleting leaves ["a","b"], while trimming removes just the last
// item. Neither edits inside a kept sublist, so ["a",""] keeps its empty string.
TEST(ListsBlanks, DeletingAndTrimming) {
  struct BlankCase {
    const char* argument;
    const char* deleted;
    const char* trimmed;
  };
  const BlankCase cases[] = {
      {"[\"a\",\"\",\"b\",null]", "[\"a\",\"b\"]", "[\"a\",\"\",\"b\"]"},
      {"[\"\",\"a\",[],\"b\",[\"\",[null]]]", "[\"a\",\"b\"]", "[\"\",\"a\",[],\"b\"]"},
      {"[[\"a\",\"\"],\"\"]", "[[\"a\",\"\"]]", "[[\"a\",\"\"]]"},
      {"[\"\",null,[],[[\"\"]]]", "[]", "[]"},
      {"[0,{}]", "[0,{}]", "[0,{}]"},
      {"[\" \",\"\"]", "[\" \"]", "[\" \"]"},
      {"[]", "[]", "[]"},
      // Not lists: no value and other kinds.
      {"{\"$nothing\":true}", "[]", "{\"$nothing\":true}"},
      {"\"x\"", "[\"x\"]", "[\"x\"]"},
      {"\"\"", "[]", "[]"},
  };
  for (const BlankCase& c : cases) {
    Value argument = fromJson(c.argument);
    EXPECT_EQ(toJson(TVQFord::arrayByDeletingBlanksIn(argument)), c.deleted) << c.argument;
    EXPECT_EQ(toJson(TVQFord::arrayByTrimmingBlanksIn(argument)), c.trimmed) << c.argument;
    // Shows that the argument is unchanged. It also means that a row's argument must be spelled
    // exactly as toJson writes it, without spaces.
    EXPECT_EQ(toJson(argument), c.argument);
  }
}

// The kept sublist moves from index 1 to 0 when the leading empty string is deleted, but stays at
// 1 when only the end is trimmed. An equal copy would fail here.
TEST(ListsBlanks, KeptItemsAreTheSameValues) {
  Value kept = fromJson("[\"a kept sublist with an empty item\",\"\"]");
  Value list = makeList({Value::string(""), kept, Value::null()});
  EXPECT_TRUE((*TVQFord::arrayByDeletingBlanksIn(list).ifList())[0].isSameObject(kept));
  EXPECT_TRUE((*TVQFord::arrayByTrimmingBlanksIn(list).ifList())[1].isSameObject(kept));
}

// Deeper than recursion on the default stack survives, both when the walk
// must go to the bottom and when it stops there.
TEST(ListsBlanks, DeepNestingNeedsNoStack) {
  constexpr std::size_t kDepth = 1'000'000;
  EXPECT_TRUE(TVQFord::TVQ_itemIsAnEmpty(nestedList(kDepth, makeList({Value::string(""), Value::null()}))));
  EXPECT_FALSE(TVQFord::TVQ_itemIsAnEmpty(nestedList(kDepth, makeList({Value::null(), Value::integer(0)}))));
  Value list = makeList({Value::integer(1), nestedList(kDepth, ListBuilder().build())});
  EXPECT_EQ(toJson(TVQFord::arrayByDeletingBlanksIn(list)), "[1]");
  EXPECT_EQ(toJson(TVQFord::arrayByTrimmingBlanksIn(list)), "[1]");
}

// Only null items of the list itself are replaced, not those in sublists, and a list given as
// replacement goes in as one item.
TEST(ListsBlanks, ReplacingNulls) {
  struct NullCase {
    const char* list;
    const char* item;
    const char* result;
  };
  const NullCase cases[] = {
      {"[\"a\",null,\"b\",[null],null]", "\"x\"", "[\"a\",\"x\",\"b\",[null],\"x\"]"},
      {"[\"a\",\"\",[]]", "\"x\"", "[\"a\",\"\",[]]"},
      {"[null]", "[1,2]", "[[1,2]]"},
      // A missing replacement cannot stand in a list: the null value stays.
      {"[1,null]", "{\"$nothing\":true}", "[1,null]"},
      {"{\"$nothing\":true}", "\"x\"", "{\"$nothing\":true}"},
      {"null", "\"x\"", "[\"x\"]"},
  };
  for (const NullCase& c : cases) {
    Value list = fromJson(c.list);
    EXPECT_EQ(toJson(TVQFord::arrayByReplacingNullsIn_withItem(list, fromJson(c.item))), c.result) << c.list;
    EXPECT_EQ(toJson(list), c.list);
  }
  Value replacement = fromJson("{\"one\":\"record\"}");
  Value result = TVQFord::arrayByReplacingNullsIn_withItem(fromJson("[null,1,null]"), replacement);
  EXPECT_TRUE((*result.ifList())[0].isSameObject(replacement));
  EXPECT_TRUE((*result.ifList())[2].isSameObject(replacement));
}

TEST(ListsBlanksHost, EndToEnd) {
  EXPECT_EQ(hostLine({"arrayByDeletingBlanksIn:", "[\"a\",\"\",[null],\"b\"]"}), "[\"a\",\"b\"]");
  EXPECT_EQ(hostLine({"arrayByTrimmingBlanksIn:", "[\"\",\"a\",\"\",[]]"}), "[\"\",\"a\"]");
  EXPECT_EQ(hostLine({"TVQ_itemIsAnEmpty:", "[[\"\"],null]"}), "true");
  EXPECT_EQ(hostLine({"arrayByReplacingNullsIn:withItem:", "[1,null]", "0"}), "[1,0]");
  std::string deep = std::string(10000, '[') + "\"\"" + std::string(10000, ']');
  HostResult r = runHost({"TVQ_itemIsAnEmpty:", "-"}, deep);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "true\n");
}

}  // namespace
}  // namespace quorlane::testing
