// List editing: flattening by one level or at every depth, inserting the
// items of a second list, and moving one item.
//
// Neither flattening tests its argument's kind: no value has no items, and any
// other value that is not a list is read as a list of that one item.
//
// Items are carried over as the very same values. The item that a move
// carries is, on the platform, an immutable copy of itself; since every value
// here is already immutable, that copy is the value itself.
#include <cstdint>
#include <vector>

#include "core/families.h"
#include "list_arguments.h"
#include "quorlane/TVQFord.h"

namespace quorlane {

Value TVQFord::arrayByFlattening(const Value& list) { return TVQ_arrayByFlattening_fully(list, false); }

Value TVQFord::arrayByFullyFlattening(const Value& list) { return TVQ_arrayByFlattening_fully(list, true); }

Value TVQFord::TVQ_arrayByFlattening_fully(const Value& list, bool fully) {
  ListBuilder result;
  if (fully) {
    TVQ_addItemsWithinArray_to(list, result);
    return result.build();
  }
  std::span<const Value> items = lists::itemsOf(list);
  std::size_t count = 0;
  for (const Value& item : items) count += item.isList() ? item.ifList()->size() : 1;
  result.reserve(count);
  for (const Value& item : items) {
    if (const List* inner = item.ifList())
      result.append(inner->items());
    else
      result.append(item);
  }
  return result.build();
}

// Depth first, left to right, with a work list of its own instead of
// recursion: a list nested a million levels deep needs no more stack than a
// flat one. No list can contain itself (values are immutable and built from
// the inside out), so the walk always ends.
void TVQFord::TVQ_addItemsWithinArray_to(const Value& list, ListBuilder& target) {
  std::span<const Value> outer = lists::itemsOf(list);
  struct Position {
    const Value* next;
    const Value* end;
  };
  // The list being read stays in `next` and `end`; the work list holds only
  // where to resume in the lists around it.
  std::vector<Position> enclosing;
  const Value* next = outer.data();
  const Value* end = next + outer.size();
  for (;;) {
    if (next == end) {
      if (enclosing.empty()) return;
      next = enclosing.back().next;
      end = enclosing.back().end;
      enclosing.pop_back();
      continue;
    }
    const Value& item = *next++;
    const List* inner = item.ifList();
    if (inner == nullptr) {
      target.append(item);
    } else if (!inner->empty()) {
      enclosing.push_back({next, end});
      next = inner->begin();
      end = inner->end();
    }
  }
}

Value TVQFord::arrayByInsertingItems_inArray_atIndex_error(const Value& items, const Value& list, std::int64_t index,
                                                           Error* error) {
  const List* main = list.ifList();
  if (main == nullptr) return fail(error, Message::kRequiresList);
  if (items.isNothing()) return fail(error, Message::kNoListForInsertion);
  const List* inserting = items.ifList();
  if (inserting == nullptr) return fail(error, Message::kInsertedNotAList);
  // Taken as unsigned, a negative index is a huge one and always out of range.
  if (static_cast<std::uint64_t>(index) > main->size()) return fail(error, Message::kIndexOutOfRange);

  auto at = static_cast<std::size_t>(index);
  ListBuilder result(main->size() + inserting->size());
  result.append(main->items().first(at));
  result.append(inserting->items());
  result.append(main->items().subspan(at));
  return result.build();
}

// The to index names a place in the list as it was: the item lands in front
// of the item that stood there, or last when the to index is the count.
Value TVQFord::arrayByMovingItemAt_toIndex_inArray_error(std::int64_t from, std::int64_t to, const Value& list,
                                                         Error* error) {
  const List* items = list.ifList();
  if (items == nullptr) return fail(error, Message::kRequiresList);
  const std::size_t count = items->size();
  if (static_cast<std::uint64_t>(from) >= count || static_cast<std::uint64_t>(to) > count)
    return fail(error, Message::kIndexOutOfRange);

  auto source = static_cast<std::size_t>(from);
  auto target = static_cast<std::size_t>(to);
  // Where the item ends up once it has left its old place.
  std::size_t landing = source < target ? target - 1 : target;
  std::span<const Value> all = items->items();
  ListBuilder result(count);
  if (landing <= source) {
    result.append(all.first(landing));
    result.append(all[source]);
    result.append(all.subspan(landing, source - landing));
    result.append(all.subspan(source + 1));
  } else {
    result.append(all.first(source));
    result.append(all.subspan(source + 1, landing - source));
    result.append(all[source]);
    result.append(all.subspan(landing + 1));
  }
  return result.build();
}

namespace families {

std::span<const Operation> listEditing() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::arrayByFlattening>(
          {.summary = "Flattens a list by one level.",
           .arguments = "list: a list (no value counts as the empty list, any other value as a list of that one item)",
           .result =
               "A new list in which each item that is a list is replaced by its own items, in order (lists among them "
               "stay lists); other items, records and strings included, stay as they are. An empty sublist contributes "
               "nothing.",
           .failures = failures(),
           .example = {R"([["a",["b",["c","d"]],[],"e",[["f"]]]])", R"(["a","b",["c","d"],"e",["f"]])"}}),
      makeOperation<&TVQFord::arrayByFullyFlattening>(
          {.summary = "Flattens a list at every depth.",
           .arguments = "list: a list (no value counts as the empty list, any other value as a list of that one item)",
           .result = "A new list of every item that is not a list, at any depth, in depth-first, left-to-right order. "
                     "Records, strings and the null value are never opened; empty sublists contribute nothing.",
           .failures = failures(),
           .example = {R"([["a",["b",["c","d"]],[],"e",[["f"]]]])", R"(["a","b","c","d","e","f"])"}}),
      makeOperation<&TVQFord::TVQ_arrayByFlattening_fully>(
          {.summary = "Flattens a list by one level or at every depth.",
           .arguments =
               "list: a list (no value counts as the empty list, any other value as a list of that one item)\n"
               "fully: boolean: true flattens at every depth, as arrayByFullyFlattening: does; false by one level, "
               "as arrayByFlattening: does",
           .result = "A new flattened list.",
           .failures = failures(),
           .example = {R"([[1,[2,[3]]],true])", R"([1,2,3])"}}),
      makeOperation<&TVQFord::TVQ_addItemsWithinArray_to>(
          {.summary = "Appends every item of a list that is not a list, at any depth, to a target list.",
           .arguments = "list: a list (no value counts as the empty list, any other value as a list of that one item)\n"
                        "target: the list builder that receives the items; called by selector, a list whose items the "
                        "target starts with (no value counts as the empty list, any other value as a list of that "
                        "one item)",
           .result = "Called directly, nothing: the target receives every item that is not a list, at any depth, "
                     "in depth-first, left-to-right order, after the items it already holds; empty sublists add "
                     "nothing. Called by selector, the filled target list.",
           .failures = failures(),
           .example = {R"([[1,[2,[3]]],[0]])", R"([0,1,2,3])"}}),
      makeOperation<&TVQFord::arrayByInsertingItems_inArray_atIndex_error>(
          {.summary = "Inserts the items of one list into another at an index.",
           .arguments =
               "items: a list of the items to insert; each goes in as one item (a list is not opened)\n"
               "list: the list to insert them into (checked before items)\n"
               "index: integer position, 0-based, from 0 to the list's count (the count appends; a negative index "
               "is always out of range)",
           .result =
               "A new list: the list's items before the index, then the items, then the rest. An empty list of items "
               "gives a copy of the list.",
           .failures = failures(Message::kRequiresList, Message::kNoListForInsertion, Message::kInsertedNotAList,
                                Message::kIndexOutOfRange),
           .example = {R"([["x","y"],["a","b","c"],1])", R"(["a","x","y","b","c"])"}}),
      makeOperation<&TVQFord::arrayByMovingItemAt_toIndex_inArray_error>(
          {.summary = "Moves one item of a list to another place.",
           .arguments =
               "from: integer index of the item to move, 0-based, below the list's count\n"
               "to: integer place in the list as it was before the move, 0 to the count: the item lands just in "
               "front of the item that stood there, or last when it is the count (so to = from or from + 1 changes "
               "nothing)\n"
               "list: the list",
           .result =
               "A new list with the item moved and the other items in their order. Negative indexes are always out of "
               "range.",
           .failures = failures(Message::kRequiresList, Message::kIndexOutOfRange),
           .example = {R"([3,1,["a","b","c","d"]])", R"(["a","d","b","c"])"}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
