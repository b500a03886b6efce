#include "support/word_sort.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

namespace quorlane {

namespace {

// Least significant digit first; a pass whose digit is the same for every
// entry is skipped.
void radixSortByWord(std::vector<WordEntry>& entries) {
  // Eleven-bit digits keep each pass's 2,048 write positions in cache.
  constexpr int kDigitBits = 11;
  constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
  constexpr std::size_t kBuckets = std::size_t(1) << kDigitBits;
  const std::size_t n = entries.size();
  auto digitOf = [](std::uint64_t word, int d) { return (word >> (d * kDigitBits)) & (kBuckets - 1); };
  std::vector<std::uint32_t> counts(kDigits * kBuckets, 0);
  for (const WordEntry& e : entries)
    for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + digitOf(e.word, d)];
  std::vector<WordEntry> scratch(n);
  for (int d = 0; d < kDigits; ++d) {
    std::uint32_t* count = counts.data() + d * kBuckets;
    if (count[digitOf(entries[0].word, d)] == n) continue;
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) sum += std::exchange(count[b], sum);
    for (const WordEntry& e : entries) scratch[count[digitOf(e.word, d)]++] = e;
    entries.swap(scratch);
  }
}

}  // namespace

void sortByWord(std::vector<WordEntry>& entries) {
  // Radix passes pay for their counters only on larger tables.
  constexpr std::size_t kRadixThreshold = 1 << 16;
  if (entries.size() >= kRadixThreshold && entries.size() <= std::numeric_limits<std::uint32_t>::max()) {
    radixSortByWord(entries);
  } else {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const WordEntry& a, const WordEntry& b) { return a.word < b.word; });
  }
}

}  // namespace quorlane
