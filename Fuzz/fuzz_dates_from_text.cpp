// Dates from digits in any text, and from strings with fuzzed patterns.
#include "TVQFord.h"
#include "fuzz_input.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  Value text = input.nextString();
  TVQFord::TVQ_fordDateFromString(text);
  Value pattern = input.nextString();
  TVQFord::datesFromStrings_format(makeList({text, input.nextString()}), pattern);
  return 0;
}
