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

#include "quorlane/TVQFord.h"
#include "core/families.h"
#include "list_arguments.h"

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

namespace {

// Run from the registry, the target is a new list that starts with the items
// of the given one (read as the section reads a list argument), and the
// filled target is the call's result: a caller at run time has no other way
// to see what was added.
Value addItemsWithinArrayToGivenList(std::span<const Argument> arguments, Error*) {
  ListBuilder target;
  target.append(lists::itemsOf(std::get<Value>(arguments[1])));
  TVQFord::TVQ_addItemsWithinArray_to(std::get<Value>(arguments[0]), target);
  return target.build();
}

constexpr ArgumentKind kTwoValues[] = {ArgumentKind::kValue, ArgumentKind::kValue};

}  // namespace

namespace families {

std::span<const Operation> listEditing() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::arrayByFlattening>("arrayByFlattening:"),
      makeOperation<&TVQFord::arrayByFullyFlattening>("arrayByFullyFlattening:"),
      makeOperation<&TVQFord::TVQ_arrayByFlattening_fully>("TVQ_arrayByFlattening:fully:"),
      Operation{.selector = "TVQ_addItemsWithinArray:to:",
                .arguments = kTwoValues,
                .result = ResultKind::kValue,
                .invoke = &addItemsWithinArrayToGivenList,
                .doc = {}},
      makeOperation<&TVQFord::arrayByInsertingItems_inArray_atIndex_error>(
          "arrayByInsertingItems:inArray:atIndex:error:"),
      makeOperation<&TVQFord::arrayByMovingItemAt_toIndex_inArray_error>("arrayByMovingItemAt:toIndex:inArray:error:"),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
