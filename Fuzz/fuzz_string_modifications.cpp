// Every modification code, the transforms with fuzzed identifiers and the
// replacement of matches with fuzzed patterns and templates.
#include "fuzz_input.h"
#include "quorlane/TVQFord.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  std::uint8_t choice = input.nextByte();
  Value text = input.nextString();
  switch (choice % 3) {
    case 0:
      TVQFord::stringFrom_modification(text, static_cast<std::int64_t>(choice / 3 % 12));  // 0 and 11 are unknown codes
      break;
    case 1: {
      Value identifier = input.nextString();
      TVQFord::stringFrom_ICUTransform_inverse(text, identifier, (choice & 0x80) != 0);
      break;
    }
    case 2: {
      Value pattern = input.nextString();
      Value replacement = input.nextString();
      TVQFord::TVQ_replaceMatchesIn_usingPattern_withString(text, pattern, replacement);
      break;
    }
  }
  return 0;
}
