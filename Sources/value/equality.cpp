// Equality (the platform's `isEqual:`) and identity of values.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "quorlane/Value.h"
#include "value/heap.h"

namespace quorlane {

using detail::Access;

namespace {

bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Equality of two values that are not both containers.
bool leafEqual(const Value& a, const Value& b) {
  Kind kind = Access::kind(a);
  if (kind != Access::kind(b)) return false;
  switch (kind) {
    case Kind::kNothing:
    case Kind::kNull: return true;
    case Kind::kString: return Access::textOf(a) == Access::textOf(b);
    case Kind::kNumber: return *a.ifNumber() == *b.ifNumber();
    case Kind::kDate: return Access::ifDate(a)->absoluteTime == Access::ifDate(b)->absoluteTime;
    case Kind::kUrl: return Access::ifUrl(a)->absoluteString() == Access::ifUrl(b)->absoluteString();
    case Kind::kData: return sameBytes(Access::ifData(a)->bytes(), Access::ifData(b)->bytes());
    case Kind::kDescriptor:
      return Access::ifDescriptor(a)->type() == Access::ifDescriptor(b)->type() &&
             sameBytes(Access::ifDescriptor(a)->bytes(), Access::ifDescriptor(b)->bytes());
    case Kind::kIndexSet: {
      auto x = Access::ifIndexSet(a)->indexes(), y = Access::ifIndexSet(b)->indexes();
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    default: return false;
  }
}

}  // namespace

// Walks both values with a work list rather than recursion, so that depth
// costs heap, not stack.
bool operator==(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> pending;
  pending.emplace_back(&a, &b);
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->isSameObject(*y) && !x->isNumber()) continue;  // NaN aside, a value equals itself
    if (const List* lx = Access::ifList(*x)) {
      const List* ly = Access::ifList(*y);
      if (ly == nullptr || lx->size() != ly->size()) return false;
      for (std::size_t i = 0; i < lx->size(); ++i) {
        const Value& p = (*lx)[i];
        const Value& q = (*ly)[i];
        if (p.isList() || p.isRecord())
          pending.emplace_back(&p, &q);
        else if (!leafEqual(p, q))
          return false;
      }
    } else if (const Record* rx = Access::ifRecord(*x)) {
      const Record* ry = Access::ifRecord(*y);
      if (ry == nullptr || rx->size() != ry->size()) return false;
      for (const Record::Entry& e : *rx) {
        const Value* match = ry->lookup(Access::textOf(e.key));
        if (match == nullptr) return false;
        if (e.value.isList() || e.value.isRecord())
          pending.emplace_back(&e.value, match);
        else if (!leafEqual(e.value, *match))
          return false;
      }
    } else if (!leafEqual(*x, *y)) {
      return false;
    }
  }
  return true;
}

bool Value::isSameObject(const Value& other) const {
  if (tag_ != other.tag_) return false;
  if (isHeap(tag_)) return object() == other.object();
  // Inline values are the same when their bytes are: the handle zeroes
  // what a kind leaves unused.
  return aux_ == other.aux_ &&
         std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0;  // NOLINT(bugprone-suspicious-memory-comparison)
}

}  // namespace quorlane
