// The byte sift against a plain scan of its table, for tables of every shape
// the sift handles differently.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/byte_scan.h"

namespace quorlane::scan {
namespace {

// Each listed value is used directly as an index, so it must lie in 0 to 255. A repeated value
// just sets the same entry again, and an empty list leaves the table with nothing marked.
std::array<Byte, 256> marking(std::initializer_list<int> bytes) {
  std::array<Byte, 256> table{};
  for (int b : bytes) table[b] = 1;
  return table;
}

TEST(ByteSift, FindsWhatAPlainScanFinds) {
  struct Shape {
    const char* description;
    std::array<Byte, 256> table;
  };
  std::array<Byte, 256> aboveAscii = marking({0x7F, 0x01});
  for (int c = 0x80; c < 0x100; ++c) aboveAscii[c] = 1;
  const Shape shapes[] = {
      {"nothing marked", marking({})},
      {"one byte", marking({'"'})},
      {"a range of controls and four bytes", marking({0x0A, 0x0B, 0x0D, '"', ',', 0xC2, 0xE2})},
      {"a range and five bytes above ASCII", marking({0x0A, ' ', 0xC2, 0xC3, 0xE2, 0xE3, 0xED})},
      {"every byte above ASCII", aboveAscii},
      {"more than four ASCII bytes", marking({'a', 'b', 'c', 'd', 'e', 0x90})},
      {"only bytes above ASCII", marking({0x80, 0xFF})},
  };
  // The seed is fixed and the arithmetic wraps at 32 bits, so each run tests the same texts and a
  // failure can be repeated.
  std::uint32_t seed = 3;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (const Shape& shape : shapes) {
    const ByteSift sift(shape.table);
    for (int round = 0; round < 300; ++round) {
      // Lengths run from 0 to 69, so empty texts occur too.
      std::vector<Byte> text(next() % 70);
      // Mostly bytes near the marked ones, so that hits fall at every place.
      for (Byte& b : text)
        b = static_cast<Byte>(next() % 3 == 0 ? next() >> 24 : "a,\"\n\xC2\xE2\x80 "[(next() >> 8) % 8]);
      // The last start equals the text's size, which makes the range empty. There, and wherever no
      // marked byte follows, the plain scan stops at the end pointer, so the sift has to return
      // exactly that.
      for (std::size_t from = 0; from <= text.size(); ++from) {
        const Byte* end = text.data() + text.size();
        const Byte* expected = text.data() + from;
        while (expected < end && shape.table[*expected] == 0) ++expected;
        ASSERT_EQ(sift.find(text.data() + from, end), expected)
            << shape.description << ", from " << from << " of " << text.size();
      }
    }
  }
}

}  // namespace
}  // namespace quorlane::scan
