// Lists and their builder: items are appended straight into the block that
// the finished list keeps.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <new>
#include <span>
#include <utility>

#include "quorlane/Value.h"
#include "value/heap.h"

namespace quorlane {

using detail::HeapObject;
using detail::ListBlock;

namespace {

ListBlock* listBlock(HeapObject* o) { return detail::blockOf<ListBlock>(o); }

}  // namespace

ListBuilder::ListBuilder(ListBuilder&& other) noexcept
    : storage_(std::exchange(other.storage_, nullptr)),
      slots_(std::exchange(other.slots_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ListBuilder& ListBuilder::operator=(ListBuilder&& other) noexcept {
  if (this != &other) {
    this->~ListBuilder();
    storage_ = std::exchange(other.storage_, nullptr);
    slots_ = std::exchange(other.slots_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

ListBuilder::~ListBuilder() {
  if (storage_ == nullptr) return;
  // An unfinished list is freed like a finished one.
  ListBlock* block = listBlock(storage_);
  block->seal(size_);
  detail::Access::adopt(block);
  storage_ = nullptr;
}

void ListBuilder::grow(std::size_t minimum) { reallocate(std::max<std::size_t>({minimum, capacity_ * 2, 4})); }

// The items move with realloc: a handle may move by its bytes (see
// `Value::relocate`).
void ListBuilder::reallocate(std::size_t capacity) {
  if (capacity > (std::numeric_limits<std::size_t>::max() - sizeof(ListBlock)) / sizeof(Value)) throw std::bad_alloc();
  if (storage_ == nullptr) {
    auto* block = HeapObject::allocate<ListBlock>(capacity * sizeof(Value));
    storage_ = &block->head;
  } else {
    void* moved = std::realloc(storage_, sizeof(ListBlock) + capacity * sizeof(Value));
    if (moved == nullptr) throw std::bad_alloc();
    storage_ = static_cast<HeapObject*>(moved);
  }
  slots_ = listBlock(storage_)->slots();
  capacity_ = capacity;
}

void ListBuilder::append(std::span<const Value> items) {
  if (items.size() > capacity_ - size_) grow(size_ + items.size());
  for (const Value& item : items) append(item);
}

Value ListBuilder::build() {
  if (storage_ == nullptr) reallocate(0);
  std::size_t n = size_;
  // Give back a large unused tail; small slack is cheaper to keep.
  if (capacity_ - n > 64 && capacity_ > n + n / 4) {
    std::size_t kept = std::max<std::size_t>(n, 1);
    void* shrunk = std::realloc(storage_, sizeof(ListBlock) + kept * sizeof(Value));
    if (shrunk != nullptr) storage_ = static_cast<HeapObject*>(shrunk);
  }
  ListBlock* block = listBlock(storage_);
  block->seal(n);
  slots_ = nullptr;
  size_ = capacity_ = 0;
  storage_ = nullptr;
  return detail::Access::adopt(block);
}

Value makeList(std::initializer_list<Value> items) {
  ListBuilder builder(items.size());
  for (const Value& item : items) builder.append(item);
  return builder.build();
}

}  // namespace quorlane
