// A stable sort on several threads: runs sorted side by side, then merged
// pairwise, each merge cut into pieces that threads take in turn.
#ifndef QUORLANE_LISTS_PARALLEL_MERGE_SORT_H
#define QUORLANE_LISTS_PARALLEL_MERGE_SORT_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include "support/parallel.h"

namespace quorlane::lists {

// How many of the first `taken` items of the merge of `left` and `right`
// come from `left`, when ties go to `left` (a stable merge). The merged
// order splits there: everything before the cut in either run goes before
// everything after it.
template <typename T, typename Less>
std::size_t leftShareOfMerge(const T* left, std::size_t leftSize, const T* right, std::size_t rightSize,
                             std::size_t taken, const Less& less) {
  std::size_t low = taken > rightSize ? taken - rightSize : 0;
  std::size_t high = std::min(taken, leftSize);
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    // Taking `mid` from the left leaves right[taken - mid - 1] as the last
    // right item taken; it must go strictly before left[mid].
    if (less(right[taken - mid - 1], left[mid])) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

// Sorts `items` stably by `less` on up to `threads` threads. The items are
// cut into runs of about `runLength` (at least one each); `sortRun(first,
// last)` sorts one run stably by `less`, on its own thread. Adjacent runs are
// then merged pairwise, ties taking the left run, so the result is exactly
// what one stable sort of the whole gives. Each merge is cut into pieces of
// about `pieceLength` outputs at the points where the merged order splits.
// T must be cheap to copy (the merges copy between two buffers).
template <typename T, typename Less, typename SortRun>
void parallelStableSort(std::vector<T>& items, const Less& less, const SortRun& sortRun, std::size_t threads,
                        std::size_t runLength, std::size_t pieceLength) {
  const std::size_t n = items.size();
  if (n < 2) return;
  runLength = std::max<std::size_t>(runLength, 1);
  pieceLength = std::max<std::size_t>(pieceLength, 1);
  const std::size_t runCount = (n + runLength - 1) / runLength;
  std::vector<std::size_t> bounds(runCount + 1);
  for (std::size_t r = 0; r <= runCount; ++r) bounds[r] = r * n / runCount;
  parallelFor(
      runCount, [&](std::size_t r) { sortRun(items.data() + bounds[r], items.data() + bounds[r + 1]); }, threads);
  if (runCount == 1) return;

  struct Piece {
    std::size_t pair;   // merges runs 2 * pair and 2 * pair + 1
    std::size_t start;  // outputs [start, end) of that merge
    std::size_t end;
  };
  std::vector<T> scratch(n);
  std::vector<Piece> pieces;
  while (bounds.size() > 2) {
    const std::size_t runs = bounds.size() - 1;
    pieces.clear();
    for (std::size_t pair = 0; 2 * pair < runs; ++pair) {
      const std::size_t total = bounds[std::min(2 * pair + 2, runs)] - bounds[2 * pair];
      const std::size_t count = (total + pieceLength - 1) / pieceLength;
      for (std::size_t p = 0; p < count; ++p) pieces.push_back({pair, p * total / count, (p + 1) * total / count});
    }
    parallelFor(
        pieces.size(),
        [&](std::size_t index) {
          const Piece& piece = pieces[index];
          const std::size_t leftStart = bounds[2 * piece.pair];
          T* out = scratch.data() + leftStart;
          if (2 * piece.pair + 1 == runs) {  // an odd run out: copied as it is
            std::copy(items.data() + leftStart + piece.start, items.data() + leftStart + piece.end, out + piece.start);
            return;
          }
          const T* left = items.data() + leftStart;
          const std::size_t leftSize = bounds[2 * piece.pair + 1] - leftStart;
          const T* right = items.data() + bounds[2 * piece.pair + 1];
          const std::size_t rightSize = bounds[2 * piece.pair + 2] - bounds[2 * piece.pair + 1];
          const std::size_t fromLeft = leftShareOfMerge(left, leftSize, right, rightSize, piece.start, less);
          const std::size_t toLeft = leftShareOfMerge(left, leftSize, right, rightSize, piece.end, less);
          // std::merge takes from the first range on ties: the left run.
          std::merge(left + fromLeft, left + toLeft, right + (piece.start - fromLeft), right + (piece.end - toLeft),
                     out + piece.start, less);
        },
        threads);
    items.swap(scratch);
    std::vector<std::size_t> merged;
    for (std::size_t r = 0; r < bounds.size(); r += 2) merged.push_back(bounds[r]);
    if (merged.back() != n) merged.push_back(n);
    bounds.swap(merged);
  }
}

}  // namespace quorlane::lists

#endif  // QUORLANE_LISTS_PARALLEL_MERGE_SORT_H
