// Dates from digits in any text, and from strings with fuzzed patterns; and
// long date times forded out and back in, which must come back unchanged
// wherever a double holds every second.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "quorlane/TVQFord.h"
#include "value/long_date_time.h"

using namespace quorlane;

namespace {

std::int64_t secondsOf(const Value& descriptor) {
  std::int64_t seconds = 0;
  std::memcpy(&seconds, descriptor.asDescriptor().bytes().data(), 8);
  return seconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  Value text = input.nextString();
  TVQFord::TVQ_fordDateFromString(text);
  Value pattern = input.nextString();
  TVQFord::datesFromStrings_format(makeList({text, input.nextString()}), pattern);

  // Up to 8 bytes of the next part, zero-padded, as an 'ldt '.
  std::string_view part = input.nextPart();
  std::uint8_t bytes[8] = {};
  std::copy_n(part.begin(), std::min<std::size_t>(part.size(), 8), bytes);
  Value ldt = Value::descriptor(kTypeLongDateTime, bytes);
  Value back = TVQFord::fordIn(TVQFord::fordOut(ldt));
  std::int64_t seconds = secondsOf(ldt);
  constexpr std::int64_t kExactReach = std::int64_t{1} << 53;
  bool exact = seconds >= kLongDateTimeToAbsolute - kExactReach && seconds <= kLongDateTimeToAbsolute + kExactReach;
  if (exact && secondsOf(back) != seconds) std::abort();
  return 0;
}
