// Both delimited-text readers on any text and any separator.
#include "fuzz_input.h"
#include "quorlane/TVQFord.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  Value separator = input.nextString();
  Value text = input.nextString();
  TVQFord::arrayFromTSV(text);
  TVQFord::arrayFromCSV_commaIs(text, separator);
  TVQFord::arrayFromCSV_commaIs(text, Value::string(","));
  return 0;
}
