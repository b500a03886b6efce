// How the writer spreads a large list over threads: its sizes, and the test
// seam that forces them (tiny chunks, a set number of threads).
#ifndef QUORLANE_JSON_PARALLEL_WRITING_H
#define QUORLANE_JSON_PARALLEL_WRITING_H

#include <atomic>
#include <cstddef>

#include "support/scoped_override.h"

namespace quorlane::json::detail {

// A list whose text is estimated at `minBytes` or more is written by
// threads, each formatting chunks of items (about `chunkBytes` of text) into
// buffers of its own; the chunks go out in order, so the bytes are those of
// the serial writer. Each thread gets at least `bytesPerThread` of the text;
// `threads` other than 0 sets their number (1 keeps it serial).
struct ParallelWriting {
  std::size_t minBytes = std::size_t{4} << 20;
  std::size_t chunkBytes = std::size_t{256} << 10;
  std::size_t bytesPerThread = std::size_t{4} << 20;
  std::size_t threads = 0;
};

// The sizes in force: a test's replacement, or the defaults above.
const ParallelWriting& parallelWriting();

}  // namespace quorlane::json::detail

namespace quorlane {
template <>
std::atomic<const json::detail::ParallelWriting*>& overrideSlot<json::detail::ParallelWriting>();
}  // namespace quorlane

#endif  // QUORLANE_JSON_PARALLEL_WRITING_H
