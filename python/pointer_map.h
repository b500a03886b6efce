// A hash map from object addresses to small values, for the conversions'
// bookkeeping: open addressing with linear probing, never more than half
// full. Keys are never removed; the map lives for one call.
#ifndef QUORLANE_PYTHON_POINTER_MAP_H
#define QUORLANE_PYTHON_POINTER_MAP_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorlane::python {

template <typename T>
class PointerMap {
 public:
  // The value under `key`, or null. The pointer stays valid until the next
  // insert.
  T* find(const void* key) {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = indexOf(key);; i = (i + 1) & mask()) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == nullptr) return nullptr;
    }
  }
  const T* find(const void* key) const { return const_cast<PointerMap*>(this)->find(key); }

  // Asks the processor for the memory where `key` would be, ahead of a
  // look-up.
  void prefetch(const void* key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[indexOf(key)]);
  }

  // The value under `key`, made as T{} when the key is new; `added` tells
  // which. One probe either way.
  T& insert(const void* key, bool& added) {
    if ((count_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 64 : slots_.size() * 2);
    std::size_t i = indexOf(key);
    while (slots_[i].key != nullptr && slots_[i].key != key) i = (i + 1) & mask();
    added = slots_[i].key == nullptr;
    if (added) {
      slots_[i].key = key;
      ++count_;
    }
    return slots_[i].value;
  }

  // Room for `count` keys in all without growing.
  void reserve(std::size_t count) {
    std::size_t size = slots_.empty() ? 64 : slots_.size();
    while (count * 2 > size) size *= 2;
    if (size > slots_.size()) rehash(size);
  }

  std::size_t size() const { return count_; }

  // Calls `visit(value)` for every value.
  template <typename Visit>
  void forEach(Visit&& visit) {
    for (Slot& slot : slots_)
      if (slot.key != nullptr) visit(slot.value);
  }

 private:
  struct Slot {
    const void* key = nullptr;
    T value{};
  };

  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t indexOf(const void* key) const {
    // Addresses share their low bits (alignment) and high bits (one heap):
    // mix them all into the index.
    auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
    bits ^= bits >> 33;
    bits *= 0xFF51AFD7ED558CCDULL;
    bits ^= bits >> 33;
    return static_cast<std::size_t>(bits) & mask();
  }
  void rehash(std::size_t size) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    for (Slot& slot : old) {
      if (slot.key == nullptr) continue;
      std::size_t i = indexOf(slot.key);
      while (slots_[i].key != nullptr) i = (i + 1) & mask();
      slots_[i] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace quorlane::python

#endif  // QUORLANE_PYTHON_POINTER_MAP_H
