// The objects behind the value model's shared kinds: one malloc'd block
// each, a reference count first, the kind's body next and any trailing array
// (characters, items, bytes, indexes) straight after.
#ifndef QUORLANE_VALUE_HEAP_H
#define QUORLANE_VALUE_HEAP_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "platform/large_pages.h"
#include "quorlane/Value.h"

namespace quorlane::detail {

struct HeapObject {
  std::atomic<std::uint32_t> refs{1};

  // Whether a large block is advised to take huge pages (see adviseIfLarge).
  enum class Pages { kLargeIfLarge, kSmall };

  template <typename Block>
  static Block* allocate(std::size_t trailingBytes, Pages pages = Pages::kLargeIfLarge) {
    void* memory = std::malloc(sizeof(Block) + trailingBytes);
    if (memory == nullptr) throw std::bad_alloc();
    if (pages == Pages::kLargeIfLarge) adviseIfLarge(memory, sizeof(Block) + trailingBytes);
    return new (memory) Block();
  }
  // A block of many megabytes (a long list) is written straight after it is
  // made: huge pages spare it a fault every 4 KiB (twice as fast to fill
  // here). Blocks that grow by realloc are left as they are: advised, they
  // grew slower and took more memory. So are blocks that read(2) fills: the
  // kernel filled an advised 200 MB block in 0.45 s, a plain one in 0.09 s.
  static void adviseIfLarge(void* memory, std::size_t bytes) noexcept {
    if (bytes >= platform::kLargePageBlockBytes) platform::adviseLargePages(memory, bytes);
  }
  template <typename Block>
  static void* trailing(Block* block) {
    return reinterpret_cast<char*>(block) + sizeof(Block);
  }
};

template <typename Block>
Block* blockOf(HeapObject* object) {
  return reinterpret_cast<Block*>(object);
}

// Every reach into the private parts of the value model's classes from
// outside them goes through here: the blocks, which make the bodies and fill
// in their fields, `adopt`, which wraps a finished block in a handle, and the
// accessors' bodies.
struct Access {
  // A handle that takes over the block's one reference.
  template <typename Block>
  static Value adopt(Block* block) {
    return Value::adopt(Block::kTag, &block->head);
  }

  // The bodies of `Value::kind` and the `ifX` accessors, inline. The
  // accessors are made of these (kinds.cpp), and the value model's own loops
  // over keys and items (records, equality) call them directly: link-time
  // optimisation leaves some calls between files in place, and a call per key
  // doubles the time of building or searching a record.
  static Kind kind(const Value& v) {
    switch (v.tag_) {
      case Value::Tag::kNothing: return Kind::kNothing;
      case Value::Tag::kNull: return Kind::kNull;
      case Value::Tag::kList: return Kind::kList;
      case Value::Tag::kRecord: return Kind::kRecord;
      case Value::Tag::kInlineString:
      case Value::Tag::kHeapString: return Kind::kString;
      case Value::Tag::kNumber: return Kind::kNumber;
      case Value::Tag::kDate: return Kind::kDate;
      case Value::Tag::kUrl: return Kind::kUrl;
      case Value::Tag::kData: return Kind::kData;
      case Value::Tag::kDescriptor: return Kind::kDescriptor;
      case Value::Tag::kIndexSet: return Kind::kIndexSet;
    }
    return Kind::kNothing;
  }
  // The text of a value known to be a string (a record's key, say).
  [[gnu::always_inline]] static std::string_view textOf(const Value& string) {
    if (string.tag_ == Value::Tag::kInlineString)
      return std::string_view(reinterpret_cast<const char*>(string.bytes_), string.aux_);
    auto* block = blockOf<StringBlock>(string.object());
    return std::string_view(block->chars(), block->size);
  }
  static std::optional<std::string_view> ifString(const Value& v) {
    if (v.tag_ == Value::Tag::kInlineString) return std::string_view(reinterpret_cast<const char*>(v.bytes_), v.aux_);
    if (v.tag_ == Value::Tag::kHeapString) {
      auto* block = blockOf<StringBlock>(v.object());
      return std::string_view(block->chars(), block->size);
    }
    return std::nullopt;
  }
  static std::optional<Date> ifDate(const Value& v) {
    if (v.tag_ != Value::Tag::kDate) return std::nullopt;
    Date d;
    std::memcpy(&d.absoluteTime, v.bytes_, 8);
    return d;
  }
  static const List* ifList(const Value& v) {
    return v.tag_ == Value::Tag::kList ? &blockOf<ListBlock>(v.object())->list : nullptr;
  }
  static const Record* ifRecord(const Value& v) {
    return v.tag_ == Value::Tag::kRecord ? &blockOf<RecordBlock>(v.object())->record : nullptr;
  }
  static const Url* ifUrl(const Value& v) {
    return v.tag_ == Value::Tag::kUrl ? &blockOf<UrlBlock>(v.object())->url : nullptr;
  }
  static const Data* ifData(const Value& v) {
    return v.tag_ == Value::Tag::kData ? &blockOf<DataBlock>(v.object())->data : nullptr;
  }
  static const Descriptor* ifDescriptor(const Value& v) {
    return v.tag_ == Value::Tag::kDescriptor ? &blockOf<DescriptorBlock>(v.object())->descriptor : nullptr;
  }
  static const IndexSet* ifIndexSet(const Value& v) {
    return v.tag_ == Value::Tag::kIndexSet ? &blockOf<IndexSetBlock>(v.object())->set : nullptr;
  }

  struct StringBlock {
    static constexpr Value::Tag kTag = Value::Tag::kHeapString;
    HeapObject head;
    std::size_t size = 0;

    char* chars() { return static_cast<char*>(HeapObject::trailing(this)); }
  };

  // The room for items is the builder's business, so a finished list keeps
  // only its count and items: small lists are the commonest objects.
  //
  // A container whose count has reached zero belongs to the freeing loop
  // alone. Its items always sit in the block's own trailing storage, so the
  // pointer to them can be worked out again; until the container is freed
  // that pointer links it to the next dead container instead. The loop's
  // stack of containers still to empty thus needs no memory of its own.
  struct ListBlock {
    static constexpr Value::Tag kTag = Value::Tag::kList;
    HeapObject head;
    List list;

    Value* slots() { return static_cast<Value*>(HeapObject::trailing(this)); }
    // Makes the first `size` slots the list's items.
    void seal(std::size_t size) {
      list.size_ = size;
      list.items_ = slots();
    }
    ListBlock* nextDead() const { return reinterpret_cast<ListBlock*>(const_cast<Value*>(list.items_)); }
    void setNextDead(ListBlock* next) { list.items_ = reinterpret_cast<const Value*>(next); }
  };

  struct RecordBlock {
    static constexpr Value::Tag kTag = Value::Tag::kRecord;
    HeapObject head;
    Record record;

    Record::Entry* slots() { return static_cast<Record::Entry*>(HeapObject::trailing(this)); }
    // Makes the first `size` slots the record's entries; `byKey` (in the
    // block's trailing storage too, or null) gives their order by key.
    void seal(std::size_t size, const std::uint32_t* byKey) {
      record.size_ = size;
      record.entries_ = slots();
      record.byKey_ = byKey;
    }
    RecordBlock* nextDead() const {
      return reinterpret_cast<RecordBlock*>(const_cast<Record::Entry*>(record.entries_));
    }
    void setNextDead(RecordBlock* next) { record.entries_ = reinterpret_cast<const Record::Entry*>(next); }
  };

  struct UrlBlock {
    static constexpr Value::Tag kTag = Value::Tag::kUrl;
    HeapObject head;
    Url url;
  };

  struct DataBlock {
    static constexpr Value::Tag kTag = Value::Tag::kData;
    HeapObject head;
    Data data;

    std::uint8_t* bytes() { return static_cast<std::uint8_t*>(HeapObject::trailing(this)); }
    void seal(std::size_t size) {
      data.size_ = size;
      data.bytes_ = bytes();
    }
  };

  struct DescriptorBlock {
    static constexpr Value::Tag kTag = Value::Tag::kDescriptor;
    HeapObject head;
    Descriptor descriptor;

    std::uint8_t* bytes() { return static_cast<std::uint8_t*>(HeapObject::trailing(this)); }
    void seal(std::uint32_t type, std::size_t size) {
      descriptor.type_ = type;
      descriptor.size_ = size;
      descriptor.bytes_ = bytes();
    }
  };

  struct IndexSetBlock {
    static constexpr Value::Tag kTag = Value::Tag::kIndexSet;
    HeapObject head;
    IndexSet set;

    std::uint64_t* indexes() { return static_cast<std::uint64_t*>(HeapObject::trailing(this)); }
    void seal(std::size_t size) {
      set.size_ = size;
      set.indexes_ = indexes();
    }
  };
};

using StringBlock = Access::StringBlock;
using ListBlock = Access::ListBlock;
using RecordBlock = Access::RecordBlock;
using UrlBlock = Access::UrlBlock;
using DataBlock = Access::DataBlock;
using DescriptorBlock = Access::DescriptorBlock;
using IndexSetBlock = Access::IndexSetBlock;

static_assert(sizeof(ListBlock) % alignof(Value) == 0);
static_assert(sizeof(RecordBlock) % alignof(Value) == 0);

}  // namespace quorlane::detail

#endif  // QUORLANE_VALUE_HEAP_H
