// The parallel JSON writer against the serial one: whatever the input reads
// as, both write the same bytes to a stream (those of encode to a string), or both
// refuse it as too deep and write nothing. The reader is held to its
// reference the same way: read in tiny pieces on threads, any text gives
// RapidJSON's value or message. The first two bytes choose the chunk and
// piece sizes and the depth limit; the rest is the JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "json/fast_reading.h"
#include "json/parallel_writing.h"
#include "quorlane/Json.h"

namespace {

using quorlane::ScopedOverride;
using quorlane::json::detail::FastReading;
using quorlane::json::detail::ParallelWriting;

struct Written {
  quorlane::json::WriteOutcome outcome;
  std::string text;
};

Written writeToStream(const quorlane::Value& value, std::size_t maxDepth) {
  Written written;
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  if (stream == nullptr) std::abort();
  written.outcome = quorlane::json::encode(value, stream, maxDepth);
  std::fclose(stream);
  written.text.assign(buffer, size);
  std::free(buffer);
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunkBytes = 1 + data[0] * 4;
  // A small limit that the text may pass, or the host's own.
  const std::size_t maxDepth = data[1] < 0xF0 ? data[1] % 12 : quorlane::json::kMaxDepth;
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  quorlane::json::DecodeResult reference = quorlane::json::detail::decodeWithRapidJson(text, maxDepth);
  {
    const FastReading pieces{
        .parallelBytes = 0, .pieceBytes = std::size_t{1} + data[0] % 64, .threads = std::size_t{2} + data[1] % 3};
    const ScopedOverride<FastReading> in(pieces);
    quorlane::json::DecodeResult fast = quorlane::json::decode(text, maxDepth);
    if (fast.error != reference.error) __builtin_trap();
    // Written again, the values tell -0.0 from 0.0 and a NaN date from none.
    if (fast.ok() && quorlane::json::encode(fast.value) != quorlane::json::encode(reference.value)) __builtin_trap();
  }
  quorlane::json::DecodeResult decoded = quorlane::json::decode(text);
  if (!decoded.ok()) return 0;

  const ParallelWriting serialSizes{.minBytes = std::numeric_limits<std::size_t>::max(), .threads = 1};
  std::string serialText;
  Written serial;
  {
    const ScopedOverride<ParallelWriting> in(serialSizes);
    serialText = quorlane::json::encode(decoded.value);
    serial = writeToStream(decoded.value, maxDepth);
  }
  const ParallelWriting parallelSizes{.minBytes = 0, .chunkBytes = chunkBytes, .threads = std::size_t{2} + data[0] % 3};
  const ScopedOverride<ParallelWriting> in(parallelSizes);
  Written parallel = writeToStream(decoded.value, maxDepth);
  if (parallel.outcome.tooDeep != serial.outcome.tooDeep || parallel.text != serial.text) __builtin_trap();
  if (serial.outcome.tooDeep && !serial.text.empty()) __builtin_trap();
  if (!serial.outcome.tooDeep && serial.text != serialText) __builtin_trap();
  return 0;
}
