// How the list operations read an argument whose kind they do not test.
#ifndef QUORLANE_LISTS_LIST_ARGUMENTS_H
#define QUORLANE_LISTS_LIST_ARGUMENTS_H

#include <cmath>
#include <cstdint>
#include <optional>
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

// The position that a number given as an index names: its whole-number
// value, a fraction cut toward zero. NaN, a negative number, and a number
// beyond the signed 64-bit range (an infinity among them) name no position.
// Whether a position reaches into a list is the caller's test.
inline std::optional<std::uint64_t> positionOf(const Number& index) {
  if (index.isReal()) {
    double whole = std::trunc(index.realPayload());
    if (!(whole >= 0 && whole < 0x1p63)) return std::nullopt;  // NaN fails both tests
    return static_cast<std::uint64_t>(whole);
  }
  std::int64_t value = index.integerValue();  // an unsigned number from 2^63 up reads negative
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

}  // namespace quorlane::lists

#endif  // QUORLANE_LISTS_LIST_ARGUMENTS_H
