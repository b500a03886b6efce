// Strings: up to fourteen bytes inline in the handle, longer ones in a block
// of their own; either way well-formed WTF-8.
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

#include "platform/utf8_validation.h"
#include "quorlane/Value.h"
#include "support/utf8.h"
#include "value/heap.h"

namespace quorlane {

using detail::HeapObject;
using detail::StringBlock;

namespace {

// Copies up to 16 bytes with fixed-size moves (two that may overlap) instead
// of a call: readers make millions of short strings.
inline void copyShort(unsigned char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    to[0] = static_cast<unsigned char>(from[0]);
    to[n / 2] = static_cast<unsigned char>(from[n / 2]);
    to[n - 1] = static_cast<unsigned char>(from[n - 1]);
  }
}

}  // namespace

Value Value::trustedString(std::string_view text) {
  Value v;
  if (text.size() <= kInlineCapacity) {
    copyShort(v.bytes_, text.data(), text.size());  // an empty view may hold null: nothing is read then
    v.aux_ = static_cast<std::uint8_t>(text.size());
    v.tag_ = Tag::kInlineString;
    return v;
  }
  auto* block = HeapObject::allocate<StringBlock>(text.size() + 1);
  block->size = text.size();
  char* chars = block->chars();
  std::memcpy(chars, text.data(), text.size());
  chars[text.size()] = '\0';
  return detail::Access::adopt(block);
}

Value Value::filledString(std::size_t capacity, FunctionRef<std::optional<std::size_t>(std::span<char> room)> fill) {
  if (capacity >= std::numeric_limits<std::size_t>::max() - sizeof(StringBlock)) throw std::bad_alloc();
  // Filled by the caller, most often by read(2): no huge pages.
  auto* block = HeapObject::allocate<StringBlock>(capacity + 1, HeapObject::Pages::kSmall);
  Value owner = detail::Access::adopt(block);  // frees the block if `fill` throws or gives up
  char* chars = block->chars();
  std::optional<std::size_t> written = fill({chars, capacity});
  if (!written || *written > capacity) return Value();
  if (*written <= kInlineCapacity) return trustedString({chars, *written});
  block->size = *written;
  chars[*written] = '\0';
  return owner;
}

Value Value::string(std::string_view text) {
  if (platform::isWellFormedWtf8(text)) return trustedString(text);
  return trustedString(repairWtf8(text));
}

Value Value::string(std::u16string_view text) { return trustedString(fromUtf16(text)); }

}  // namespace quorlane
