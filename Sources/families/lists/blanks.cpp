// Blanks and nulls: deleting empty items, trimming them off the end, and
// replacing the null value.
//
// Empty is the null value, the empty string, and a list whose items are all
// empty at any depth (so the empty list too). Nothing else is empty.
#include <vector>

#include "core/families.h"
#include "list_arguments.h"
#include "quorlane/TVQFord.h"

namespace quorlane {

namespace {

bool isEmptyLeaf(const Value& item) {
  if (item.isNull()) return true;
  auto text = item.ifString();
  return text && text->empty();
}

}  // namespace

// Nested lists are walked with a work list of their own, not by recursion,
// so that any depth costs heap rather than stack. The walk stops at the first
// item that is not empty.
bool TVQFord::TVQ_itemIsAnEmpty(const Value& item) {
  if (isEmptyLeaf(item)) return true;
  const List* list = item.ifList();
  if (list == nullptr) return false;
  // Most lists answer at their own level: one item that is neither empty nor
  // a list decides, and without sublists there is nothing deeper to walk.
  bool hasSublists = false;
  for (const Value& inner : *list) {
    if (inner.isList())
      hasSublists = true;
    else if (!isEmptyLeaf(inner))
      return false;
  }
  if (!hasSublists) return true;
  struct Position {
    const Value* next;
    const Value* end;
  };
  std::vector<Position> pending;
  pending.push_back({list->begin(), list->end()});
  while (!pending.empty()) {
    Position& top = pending.back();
    if (top.next == top.end) {
      pending.pop_back();
      continue;
    }
    const Value& inner = *top.next++;
    if (isEmptyLeaf(inner)) continue;
    const List* nested = inner.ifList();
    if (nested == nullptr) return false;
    if (!nested->empty()) pending.push_back({nested->begin(), nested->end()});
  }
  return true;
}

// No list gives the empty list; any other value that is not a list is read
// as a list of that one item.
Value TVQFord::arrayByDeletingBlanksIn(const Value& list) {
  std::span<const Value> items = lists::itemsOf(list);
  ListBuilder result(items.size());
  for (const Value& item : items)
    if (!TVQ_itemIsAnEmpty(item)) result.append(item);
  return result.build();
}

// No list gives no value; any other value that is not a list is read as a
// list of that one item.
Value TVQFord::arrayByTrimmingBlanksIn(const Value& list) {
  if (list.isNothing()) return Value();
  std::span<const Value> items = lists::itemsOf(list);
  std::size_t kept = items.size();
  while (kept > 0 && TVQ_itemIsAnEmpty(items[kept - 1])) --kept;
  ListBuilder result(kept);
  result.append(items.first(kept));
  return result.build();
}

// Only the list's own items are looked at; no list gives no value, and any
// other value that is not a list is read as a list of that one item. A
// missing replacement item cannot
// stand in a list, so the null value stays where it is, as it does wherever
// no value would go into a list.
Value TVQFord::arrayByReplacingNullsIn_withItem(const Value& list, const Value& item) {
  if (list.isNothing()) return Value();
  std::span<const Value> items = lists::itemsOf(list);
  ListBuilder result(items.size());
  for (const Value& each : items) result.append(each.isNull() ? item : each);
  return result.build();
}

namespace families {

std::span<const Operation> blanks() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::arrayByDeletingBlanksIn>(
          {.summary = "Deletes every empty item from a list.",
           .arguments =
               "list: a list (no value counts as the empty list, any other value as a list of that one item); empty "
               "items are the null value, the empty string \"\" and lists whose items are all empty at any depth "
               "(the empty list among them); a string of spaces, 0, false and a record without entries are not "
               "empty",
           .result =
               "A new list of the items that are not empty, in order; a kept sublist keeps any empty items of its own.",
           .failures = failures(),
           .example = {R"([["",null,"a",[],[["",null]]," ",0,{}]])", R"(["a"," ",0,{}])"}}),
      makeOperation<&TVQFord::arrayByTrimmingBlanksIn>(
          {.summary = "Removes the empty items at the end of a list.",
           .arguments =
               "list: a list (any value that is not a list counts as a list of that one item); empty items are the "
               "null value, \"\" and lists whose items are all empty at any depth",
           .result =
               "A new list without its trailing empty items; empty items at the start and between others stay. A list "
               "of empty items gives the empty list. No value when the list is no value.",
           .failures = failures(),
           .example = {R"([["","a","",["",[null]],null]])", R"(["","a"])"}}),
      makeOperation<&TVQFord::TVQ_itemIsAnEmpty>(
          {.summary = "Tells whether a value counts as empty for the blank operations.",
           .arguments = "item: any value",
           .result =
               "true for the null value, the empty string \"\" and a list whose items are all empty at any depth (the "
               "empty list too); false for everything else: strings of spaces, numbers (0 and false included), records "
               "(even without entries), every other kind, and no value.",
           .failures = failures(),
           .example = {R"([["",[null,[]]]])", R"(true)"}}),
      makeOperation<&TVQFord::arrayByReplacingNullsIn_withItem>(
          {.summary = "Replaces every null item of a list by a given item.",
           .arguments =
               "list: a list (any value that is not a list counts as a list of that one item); only its own items "
               "are looked at, nulls inside sublists stay\n"
               "item: the replacement, put in each place as it is (no value leaves the nulls where they are)",
           .result =
               "A new list with the item in place of every null value; other empty items (\"\", []) stay. No value "
               "when the list is no value.",
           .failures = failures(),
           .example = {R"([["a",null,"b",[null],null],"x"])", R"(["a","x","b",[null],"x"])"}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
