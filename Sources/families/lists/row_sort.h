// How the row sort runs: serially, or cut over several threads. The
// operation picks a plan from the table's size; tests pick their own, to
// drive the parallel path through tiny ranges and runs and hold it against
// the serial one.
#ifndef QUORLANE_LISTS_ROW_SORT_H
#define QUORLANE_LISTS_ROW_SORT_H

#include <cstddef>

#include "quorlane/Error.h"
#include "quorlane/Value.h"

namespace quorlane::lists {

// Tables from this many rows up sort on several threads (when the machine
// has them); below it, starting threads costs more than they save. Measured
// with lists_bench's table and with a table of texts: at 32,768 rows the two
// sorts take the same time, from 65,536 rows on the parallel one gains.
inline constexpr std::size_t kParallelSortFromRows = 1 << 16;

struct RowSortPlan {
  // The serial sort, kept as the reference that the parallel one matches:
  // each key decorated row by row and applied as a stable sort in turn.
  bool serial = true;
  // Threads for the parallel sort (the caller's among them).
  std::size_t threads = 1;
  // The fewest rows (or distinct texts) a range, a sorted run or a piece
  // of a merge holds.
  std::size_t grain = 1 << 14;
  // Rows a sorted run holds; 0 gives one run a thread.
  std::size_t runRows = 0;
};

// The plan the operation uses for a table of `rows` rows on this machine.
RowSortPlan rowSortPlanFor(std::size_t rows);

// The operation itself, run by `plan`.
Value sortRows(const Value& table, const Value& columns, const Value& ascending, const Value& sortTypes, Error* error,
               const RowSortPlan& plan);

}  // namespace quorlane::lists

#endif  // QUORLANE_LISTS_ROW_SORT_H
