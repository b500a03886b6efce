// Searching and summaries: the positions of items equal to a value or to any
// value of a list, the indexes of an index set as a list, and the sum,
// maximum and minimum of a list of numbers.
//
// A true inverting flag selects the items that do not match: its result is
// always the complement of the false flag's, in ascending order.
//
// None of them tests its arguments' kinds: where a list is expected, no value
// stands for the empty list and any other value for a list of that one item.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

#include "core/families.h"
#include "list_arguments.h"
#include "quorlane/TVQFord.h"

namespace quorlane {

using lists::itemsOf;

namespace {

// The platform's object equality with one searched value, the cheap cases
// first: most items are told apart by their kind or a leaf comparison, and
// only containers of one size go on to the full item-by-item walk.
class Matcher {
 public:
  explicit Matcher(const Value& wanted) : wanted_(wanted) {
    if (wanted.isNull())
      mode_ = Mode::kNull;
    else if (auto text = wanted.ifString())
      mode_ = Mode::kString, text_ = *text;
    else if (auto number = wanted.ifNumber())
      mode_ = Mode::kNumber, number_ = *number;
    else if (auto date = wanted.ifDate())
      mode_ = Mode::kDate, time_ = date->absoluteTime;
    else if (const List* list = wanted.ifList())
      mode_ = Mode::kList, size_ = list->size();
    else if (const Record* record = wanted.ifRecord())
      mode_ = Mode::kRecord, size_ = record->size();
    else
      mode_ = Mode::kOther;
  }

  bool matches(const Value& item) const {
    switch (mode_) {
      case Mode::kNull: return item.isNull();
      case Mode::kString: return item.isString() && *item.ifString() == text_;
      case Mode::kNumber: return item.isNumber() && sameNumber(*item.ifNumber());
      case Mode::kDate: return item.isDate() && item.ifDate()->absoluteTime == time_;
      case Mode::kList: return item.isList() && item.ifList()->size() == size_ && wanted_ == item;
      case Mode::kRecord: return item.isRecord() && item.ifRecord()->size() == size_ && wanted_ == item;
      case Mode::kOther: return item.kind() == wanted_.kind() && wanted_ == item;
    }
    return false;
  }

  // Numbers of one kind compare by their payloads; across kinds the exact
  // comparison decides (1 == 1.0 == true).
  bool sameNumber(const Number& other) const {
    if (other.kind() == number_.kind()) {
      if (number_.kind() == NumberKind::kUnsigned) return other.unsignedPayload() == number_.unsignedPayload();
      if (number_.kind() != NumberKind::kReal) return other.signedPayload() == number_.signedPayload();
      double a = other.realPayload(), b = number_.realPayload();
      if (a == b) return true;
      if (!std::isnan(a) || !std::isnan(b)) return false;  // NaN aside, equal reals compare equal
    }
    return other == number_;
  }

  // Equal values hash alike: a number by its value as a double (1, 1.0 and
  // true meet), text by its bytes, anything else by its kind alone.
  static std::size_t hashOf(const Value& value) {
    if (auto number = value.ifNumber()) {
      double d = number->doubleValue();
      if (std::isnan(d)) return 0x7ff8;
      if (d == 0) d = 0;  // -0 equals 0
      return std::hash<double>()(d);
    }
    if (auto text = value.ifString()) return std::hash<std::string_view>()(*text);
    if (auto date = value.ifDate()) return std::hash<double>()(date->absoluteTime == 0 ? 0 : date->absoluteTime);
    return static_cast<std::size_t>(value.kind());
  }

 private:
  enum class Mode : std::uint8_t { kNull, kString, kNumber, kDate, kList, kRecord, kOther };
  const Value& wanted_;
  Mode mode_ = Mode::kOther;
  std::string_view text_;
  Number number_ = Number::fromSigned(0);
  double time_ = 0;
  std::size_t size_ = 0;
};

// The positions of the items for which `matches` is not `inverting`.
template <typename Test>
Value positionsWhere(std::span<const Value> items, bool inverting, const Test& matches) {
  ListBuilder result;
  std::size_t position = 0;
  for (const Value& item : items) {
    if (matches(item) != inverting) result.append(Value::integer(static_cast<std::int64_t>(position)));
    ++position;
  }
  return result.build();
}

// The searched items of `indexesOfItems:...`, looked up by hash once there
// are enough of them for a scan of every one to cost more.
class AnyOf {
 public:
  explicit AnyOf(std::span<const Value> wanted) {
    matchers_.reserve(wanted.size());
    for (const Value& value : wanted) matchers_.emplace_back(value);
    if (wanted.size() > kScanLimit) {
      byHash_.reserve(wanted.size());
      for (std::size_t i = 0; i < wanted.size(); ++i) byHash_.push_back({Matcher::hashOf(wanted[i]), i});
      std::sort(byHash_.begin(), byHash_.end());
    }
  }

  bool matches(const Value& item) const {
    if (byHash_.empty()) {
      return std::any_of(matchers_.begin(), matchers_.end(), [&](const Matcher& m) { return m.matches(item); });
    }
    std::size_t hash = Matcher::hashOf(item);
    auto it = std::lower_bound(byHash_.begin(), byHash_.end(), Entry{hash, 0});
    for (; it != byHash_.end() && it->hash == hash; ++it)
      if (matchers_[it->index].matches(item)) return true;
    return false;
  }

 private:
  static constexpr std::size_t kScanLimit = 8;
  struct Entry {
    std::size_t hash;
    std::size_t index;
    // clang-tidy 14 sees a literal 0 in the defaulted comparison.
    auto operator<=>(const Entry&) const = default;  // NOLINT(modernize-use-nullptr)
  };
  std::vector<Matcher> matchers_;
  std::vector<Entry> byHash_;
};

}  // namespace

// No searched item matches nothing: with a false flag the result is empty.
Value TVQFord::indexesOfItem_inArray_inverting(const Value& item, const Value& list, bool inverting) {
  std::span<const Value> items = itemsOf(list);
  if (item.isNothing()) return positionsWhere(items, inverting, [](const Value&) { return false; });
  Matcher matcher(item);
  // Numbers are searched for most, in the longest lists: their test gets a
  // loop of its own, with no choice of test per item.
  if (item.isNumber())
    return positionsWhere(items, inverting,
                          [&](const Value& each) { return each.isNumber() && matcher.sameNumber(*each.ifNumber()); });
  return positionsWhere(items, inverting, [&](const Value& each) { return matcher.matches(each); });
}

Value TVQFord::indexesOfItems_inArray_inverting(const Value& items, const Value& list, bool inverting) {
  AnyOf anyOf(itemsOf(items));
  return positionsWhere(itemsOf(list), inverting, [&](const Value& each) { return anyOf.matches(each); });
}

Value TVQFord::arrayWithIndexSet(const Value& indexSet) {
  const IndexSet* set = indexSet.ifIndexSet();
  if (set == nullptr) return ListBuilder().build();
  ListBuilder result(set->size());
  for (std::uint64_t index : set->indexes()) result.append(Value::unsignedInteger(index));
  return result.build();
}

// Summing is plain double addition in list order. A NaN item makes the sum
// NaN but, being greater or less than nothing, never becomes the maximum or
// the minimum.
Value TVQFord::sumMaxMinOf_error(const Value& list, Error* error) {
  double sum = 0.0;
  double maximum = std::numeric_limits<double>::lowest();
  double minimum = std::numeric_limits<double>::max();
  for (const Value& item : itemsOf(list)) {
    if (!item.isNumber()) return fail(error, Message::kItemNotANumber);
    Number number = *item.ifNumber();
    double value = number.isReal()                          ? number.realPayload()
                   : number.kind() == NumberKind::kUnsigned ? static_cast<double>(number.unsignedPayload())
                                                            : static_cast<double>(number.signedPayload());
    sum += value;
    if (value > maximum) maximum = value;
    if (value < minimum) minimum = value;
  }
  return makeList({Value::real(sum), Value::real(maximum), Value::real(minimum)});
}

namespace families {

std::span<const Operation> searching() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::indexesOfItem_inArray_inverting>(
          {.summary = "Finds the positions of the items of a list that equal a value.",
           .arguments =
               "item: the value searched for: strings are equal when their characters are (case counts), numbers by "
               "value (1, 1.0 and true alike), lists and records item by item, the null value equals the null "
               "value, and values of different kinds never (\"1\" is not 1); no value matches nothing\n"
               "list: the list searched (no value counts as the empty list, any other value as a list of that one "
               "item)\n"
               "inverting: boolean: false gives the positions of the equal items, true those of all the other items",
           .result = "A list of 0-based positions as integers, ascending; the empty list when nothing matches.",
           .failures = failures(),
           .example = {R"(["a",["a","b","a","c"],false])", R"([0,2])"}}),
      makeOperation<&TVQFord::indexesOfItems_inArray_inverting>(
          {.summary = "Finds the positions of the items of a list that equal any of several values.",
           .arguments =
               "items: the list of values searched for, compared as indexesOfItem:inArray:inverting: compares (a "
               "value that is not a list counts as the one value searched for; no value as none)\n"
               "list: the list searched (no value counts as the empty list, any other value as a list of that one "
               "item)\n"
               "inverting: boolean: false gives the positions of the items equal to one of the values, true those "
               "of all the other items",
           .result =
               "A list of 0-based positions as integers, ascending, each once; the empty list when nothing matches.",
           .failures = failures(),
           .example = {R"([["c","a"],["a","b","a","c","d"],true])", R"([1,4])"}}),
      makeOperation<&TVQFord::arrayWithIndexSet>(
          {.summary = "Lists the indexes of an index set.",
           .arguments = "indexSet: an index set",
           .result =
               "A list of the set's indexes as unsigned integers, ascending; the empty list for an empty set and for "
               "anything that is not an index set.",
           .failures = failures(),
           .example = {R"([{"$indexSet":[5,0,2]}])", R"([0,2,5])"}}),
      makeOperation<&TVQFord::sumMaxMinOf_error>(
          {.summary = "Gives the sum, the maximum and the minimum of a list of numbers.",
           .arguments =
               "list: a list of numbers (true and false count as 1 and 0; a string that spells a number is not "
               "one); no value counts as the empty list, any other value as a list of that one item",
           .result =
               "A list of three reals: [sum, maximum, minimum], the sum in list order. The empty list gives [0.0, "
               "-1.7976931348623157e308, 1.7976931348623157e308]. A NaN item makes the sum NaN but is never the "
               "maximum or the minimum.",
           .failures = failures(Message::kItemNotANumber),
           .example = {R"([[1,2,3]])", R"([6.0,3.0,1.0])"}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
