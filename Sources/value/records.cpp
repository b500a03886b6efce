// Records and their builder. A small record is searched entry by entry; a
// larger one keeps its entries' positions in key order as well.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "quorlane/Value.h"
#include "value/heap.h"

namespace quorlane {

using detail::Access;
using detail::HeapObject;
using detail::RecordBlock;

namespace {

constexpr std::size_t kRecordScanLimit = 8;

}  // namespace

const Value* Record::lookup(std::string_view key) const {
  if (byKey_ == nullptr) {
    for (const Entry& e : entries())
      if (Access::textOf(e.key) == key) return &e.value;
    return nullptr;
  }
  const std::uint32_t* end = byKey_ + size_;
  const std::uint32_t* it = std::lower_bound(
      byKey_, end, key, [this](std::uint32_t i, std::string_view k) { return Access::textOf(entries_[i].key) < k; });
  if (it != end && Access::textOf(entries_[*it].key) == key) return &entries_[*it].value;
  return nullptr;
}

Value Record::find(std::string_view key) const {
  const Value* found = lookup(key);
  return found ? *found : Value();
}

std::size_t RecordBuilder::findIndex(std::string_view key) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (Access::textOf(entries_[i].key) == key) return i;
  return entries_.size();
}

void RecordBuilder::set(std::string_view key, Value value) { set(Value::string(key), std::move(value)); }

void RecordBuilder::set(const Value& stringKey, Value value) {
  std::string_view key = stringKey.asString();  // a key of another kind throws, before anything changes
  if (value.isNothing()) value = Value::null();
  // Duplicate keys are rare; look for one only while the record is small,
  // and leave larger ones to build(), which sorts anyway.
  if (entries_.size() <= 64) {
    std::size_t i = findIndex(key);
    if (i != entries_.size()) {
      entries_[i].value = std::move(value);
      return;
    }
  }
  entries_.push_back({stringKey, std::move(value)});
}

Value RecordBuilder::build() {
  std::vector<std::uint32_t> order;
  if (entries_.size() > kRecordScanLimit) {
    order.resize(entries_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // The keys' texts side by side, so that sorting compares texts and not
    // handles. An inline key's text lies in its handle: the views hold only
    // until the entries move, below.
    std::vector<std::string_view> keys(entries_.size());
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = Access::textOf(entries_[i].key);
    auto keyOf = [&keys](std::uint32_t i) { return keys[i]; };
    // Stable, so that of two entries under one key the later one can win.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keyOf(a) < keyOf(b); });
    if (entries_.size() > 64) {
      // Drop earlier duplicates, keeping the last value but the first place.
      std::vector<bool> dropped(entries_.size(), false);
      bool any = false;
      for (std::size_t k = 1; k < order.size(); ++k) {
        if (keyOf(order[k]) == keyOf(order[k - 1])) {
          std::uint32_t firstPlace = order[k - 1];
          entries_[firstPlace].value = std::move(entries_[order[k]].value);
          dropped[order[k]] = true;
          order[k] = firstPlace;
          any = true;
        }
      }
      if (any) {
        std::vector<Record::Entry> kept;
        std::vector<std::uint32_t> newIndex(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) {
          newIndex[i] = static_cast<std::uint32_t>(kept.size());
          if (!dropped[i]) kept.push_back(std::move(entries_[i]));
        }
        entries_ = std::move(kept);
        std::vector<std::uint32_t> rebuilt;
        for (std::uint32_t i : order)
          if (rebuilt.empty() || rebuilt.back() != newIndex[i]) rebuilt.push_back(newIndex[i]);
        order = std::move(rebuilt);
      }
    }
  }
  std::size_t n = entries_.size();
  std::size_t trailing = n * sizeof(Record::Entry) + order.size() * sizeof(std::uint32_t);
  auto* block = HeapObject::allocate<RecordBlock>(trailing);
  Record::Entry* entries = block->slots();
  for (std::size_t i = 0; i < n; ++i) new (&entries[i]) Record::Entry(std::move(entries_[i]));
  std::uint32_t* byKey = nullptr;
  if (!order.empty()) {
    byKey = reinterpret_cast<std::uint32_t*>(entries + n);
    std::memcpy(byKey, order.data(), order.size() * sizeof(std::uint32_t));
  }
  block->seal(n, byKey);
  entries_.clear();
  return Access::adopt(block);
}

}  // namespace quorlane
