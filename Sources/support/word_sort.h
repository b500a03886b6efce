// Stable sorting of rows by 64-bit words: the sort keys of the row sort,
// the addresses of the JSON writer's items.
#ifndef QUORLANE_SUPPORT_WORD_SORT_H
#define QUORLANE_SUPPORT_WORD_SORT_H

#include <cstdint>
#include <vector>

namespace quorlane {

struct WordEntry {
  std::uint64_t word;
  std::uint64_t row;
};

// Sorts the entries by word, keeping the order of equal words: a radix sort
// for long vectors, std::stable_sort for short ones.
void sortByWord(std::vector<WordEntry>& entries);

}  // namespace quorlane

#endif  // QUORLANE_SUPPORT_WORD_SORT_H
