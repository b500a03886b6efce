// Data, descriptors and index sets: immutable arrays of bytes or indexes in
// blocks of their own.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "quorlane/Value.h"
#include "value/heap.h"

namespace quorlane {

using detail::DataBlock;
using detail::DescriptorBlock;
using detail::HeapObject;
using detail::IndexSetBlock;

// Each factory allocates one block sized for its payload, copies the payload into the storage
// behind the block's head, seals it and adopts it. Sealing sets the size and pointer that readers
// go by, so it has to come before the handle is returned. The block starts with a count of one,
// which the handle takes over.
Value Value::data(std::span<const std::uint8_t> bytes) {
  auto* block = HeapObject::allocate<DataBlock>(bytes.size());
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(block->bytes(), bytes.data(), bytes.size());
  block->seal(bytes.size());
  return detail::Access::adopt(block);
}

Value Value::descriptor(std::uint32_t type, std::span<const std::uint8_t> bytes) {
  auto* block = HeapObject::allocate<DescriptorBlock>(bytes.size());
  if (!bytes.empty()) std::memcpy(block->bytes(), bytes.data(), bytes.size());
  block->seal(type, bytes.size());
  return detail::Access::adopt(block);
}

Value Value::indexSet(std::vector<std::uint64_t> indexes) {
  // Both `contains` and equality rely on ascending, distinct indexes: {5, 2, 5} is stored as {2,
  // 5}.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  auto* block = HeapObject::allocate<IndexSetBlock>(indexes.size() * sizeof(std::uint64_t));
  if (!indexes.empty()) std::memcpy(block->indexes(), indexes.data(), indexes.size() * sizeof(std::uint64_t));
  block->seal(indexes.size());
  return detail::Access::adopt(block);
}

bool IndexSet::contains(std::uint64_t index) const { return std::binary_search(indexes_, indexes_ + size_, index); }

std::string fourCharCodeText(std::uint32_t type) {
  std::string out(4, ' ');
  // The highest byte comes first, so 0x54455854 gives "TEXT".
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
  return out;
}

}  // namespace quorlane
