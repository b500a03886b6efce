// How the reader chooses between its two parsers, and the test seam that
// forces the choice. simdjson reads long top-level arrays, in pieces on the
// threads; RapidJSON, the reference, reads every other text and whatever
// simdjson refuses (a lone surrogate escape, an integer past 64 bits, an
// error of any kind), so that values and messages are always RapidJSON's.
#ifndef QUORLANE_JSON_FAST_READING_H
#define QUORLANE_JSON_FAST_READING_H

#include <atomic>
#include <cstddef>
#include <string_view>

#include "quorlane/Json.h"
#include "support/scoped_override.h"

namespace quorlane::json::detail {

struct FastReading {
  // A top-level array this long is cut between items into pieces of about
  // `pieceBytes`, which threads read at once, each reading at least
  // `bytesPerThread` of it; `threads` other than 0 sets their number. Each
  // thread's values go to a heap arena of its own, which reserves address
  // space by the 64 MiB: under a tight limit (ulimit -v) a few threads on a
  // text of some tens of megabytes ran out where RapidJSON alone did not.
  std::size_t parallelBytes = std::size_t{1} << 20;
  std::size_t pieceBytes = std::size_t{1} << 20;
  std::size_t bytesPerThread = std::size_t{16} << 20;
  std::size_t threads = 0;
};

// The sizes in force: a test's replacement, or the defaults above.
const FastReading& fastReading();

// The reference reader: RapidJSON's SAX parser alone; `knownUtf8` when
// the text has passed the UTF-8 check.
DecodeResult decodeWithRapidJson(std::string_view text, std::size_t maxDepth);
DecodeResult decodeWithRapidJson(std::string_view text, std::size_t maxDepth, bool knownUtf8);

}  // namespace quorlane::json::detail

namespace quorlane {
template <>
std::atomic<const json::detail::FastReading*>& overrideSlot<json::detail::FastReading>();
}  // namespace quorlane

#endif  // QUORLANE_JSON_FAST_READING_H
