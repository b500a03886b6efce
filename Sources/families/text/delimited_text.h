// The delimited-text readers behind `arrayFromTSV:` and
// `arrayFromCSV:commaIs:`, open to the tests: the serial readers, and the
// readers that cut a large text into chunks and read them on several threads,
// with the chunk size and the thread count as parameters so that tests can
// put chunk edges anywhere. Both give the same rows for every text.
#ifndef QUORLANE_FAMILIES_TEXT_DELIMITED_TEXT_H
#define QUORLANE_FAMILIES_TEXT_DELIMITED_TEXT_H

#include <cstddef>
#include <string_view>

#include "quorlane/Value.h"

namespace quorlane::delimited {

// How a text is cut for reading on several threads: about `chunkBytes` bytes
// a chunk (at least 1), over at most `threads` threads.
struct Split {
  std::size_t chunkBytes;
  std::size_t threads;
};

// Texts shorter than this are read on the calling thread. Measured with
// Benchmarks/text_bench.cpp on the 15-core build machine, shared with other
// work: below 256 KiB a text is one chunk anyway; two chunks of a 384 KiB
// text read 1.2x to 1.4x as fast as the serial reader, 512 KiB 1.3x to 1.5x,
// and 100 MB 2x to 5.8x, by how busy the machine is.
inline constexpr std::size_t kParallelFromBytes = std::size_t{512} << 10;

// How the operations cut a text of `size` bytes for `threads` threads: a
// few chunks a thread, so that uneven chunks balance.
Split splitFor(std::size_t size, std::size_t threads);

// One pass on the calling thread over well-formed UTF-8 (the value model's
// strings); the reference the chunked readers are tested against.
Value readTsvSerial(std::string_view text);
Value readCsvSerial(std::string_view text, char32_t separator);

// The same rows, read in chunks on up to `split.threads` threads.
Value readTsvInChunks(std::string_view text, Split split);
Value readCsvInChunks(std::string_view text, char32_t separator, Split split);

}  // namespace quorlane::delimited

#endif  // QUORLANE_FAMILIES_TEXT_DELIMITED_TEXT_H
