// Blanks and nulls: deleting empty items, trimming them off the end, and
// replacing the null value.
//
// Empty is the null value, the empty string, and a list whose items are all
// empty at any depth (so the empty list too). Nothing else is empty.
#include <vector>

#include "quorlane/TVQFord.h"
#include "core/families.h"
#include "list_arguments.h"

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
      makeOperation<&TVQFord::arrayByDeletingBlanksIn>("arrayByDeletingBlanksIn:"),
      makeOperation<&TVQFord::arrayByTrimmingBlanksIn>("arrayByTrimmingBlanksIn:"),
      makeOperation<&TVQFord::TVQ_itemIsAnEmpty>("TVQ_itemIsAnEmpty:"),
      makeOperation<&TVQFord::arrayByReplacingNullsIn_withItem>("arrayByReplacingNullsIn:withItem:"),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
