// How the list operations read an argument whose kind they do not test.
#ifndef QUORLANE_LISTS_LIST_ARGUMENTS_H
#define QUORLANE_LISTS_LIST_ARGUMENTS_H

#include <span>

#include "quorlane/Value.h"

namespace quorlane::lists {

// The items of a value given where a list is expected: a list's own items;
// none for no value; and for any other value, that value as the one item.
inline std::span<const Value> itemsOf(const Value& value) {
  if (const List* list = value.ifList()) return list->items();
  if (value.isNothing()) return {};
  return std::span<const Value>(&value, 1);
}

}  // namespace quorlane::lists

#endif  // QUORLANE_LISTS_LIST_ARGUMENTS_H
