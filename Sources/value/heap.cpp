// The handle's mechanics: assignment, the reference counts, and freeing.
#include "value/heap.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "quorlane/Value.h"

namespace quorlane {

using detail::HeapObject;

Value& Value::operator=(const Value& other) noexcept {
  if (this != &other) {
    other.retain();
    release();
    relocate(this, &other);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    release();
    relocate(this, &other);
    other.tag_ = Tag::kNothing;
  }
  return *this;
}

void Value::retain() const {
  if (isHeap(tag_)) object()->refs.fetch_add(1, std::memory_order_relaxed);
}

// Frees objects whose count reached zero. Freeing never allocates: it runs
// in destructors, also while std::bad_alloc unwinds through a half-built
// result. Nor does it recurse: a dead container goes on a stack threaded
// through the dead containers themselves (see `ListBlock`), so freeing a
// value nested a million levels deep needs no more stack or heap than
// freeing a flat one.
void Value::release() {
  if (!isHeap(tag_)) return;
  HeapObject* first = object();
  Tag firstTag = tag_;
  tag_ = Tag::kNothing;
  if (first->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;

  detail::ListBlock* deadLists = nullptr;
  detail::RecordBlock* deadRecords = nullptr;
  // Frees a dead object at once, or stacks it when it is a container whose
  // items are still to be dropped.
  auto bury = [&](Tag tag, HeapObject* o) {
    switch (tag) {
      case Tag::kList: {
        auto* block = detail::blockOf<detail::ListBlock>(o);
        block->setNextDead(std::exchange(deadLists, block));
        return;
      }
      case Tag::kRecord: {
        auto* block = detail::blockOf<detail::RecordBlock>(o);
        block->setNextDead(std::exchange(deadRecords, block));
        return;
      }
      case Tag::kUrl: detail::blockOf<detail::UrlBlock>(o)->~UrlBlock(); break;
      default: break;
    }
    std::free(o);
  };
  // The item's storage is freed right after, so its handle is left as it is.
  auto drop = [&](const Value& item) {
    if (!isHeap(item.tag_)) return;
    HeapObject* o = item.object();
    if (o->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) bury(item.tag_, o);
  };

  bury(firstTag, first);
  for (;;) {
    if (detail::ListBlock* block = deadLists) {
      deadLists = block->nextDead();
      const Value* items = block->slots();
      for (std::size_t i = 0; i < block->list.size(); ++i) drop(items[i]);
      std::free(block);
    } else if (detail::RecordBlock* block = deadRecords) {
      deadRecords = block->nextDead();
      const Record::Entry* entries = block->slots();
      for (std::size_t i = 0; i < block->record.size(); ++i) {
        drop(entries[i].key);
        drop(entries[i].value);
      }
      std::free(block);
    } else {
      return;
    }
  }
}

Value Value::adopt(Tag tag, HeapObject* object) {
  Value v;
  std::memcpy(v.bytes_, &object, sizeof(HeapObject*));  // the pointer's own bytes
  v.tag_ = tag;
  return v;
}

}  // namespace quorlane
