// The host's JSON decoding: any bytes give a value or an error, and a value
// that decodes encodes to JSON that decodes to an equal value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/json/json_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quorlane::json::DecodeResult decoded = quorlane::json::decode(text);
  if (!decoded.ok()) return 0;
  std::string again = quorlane::json::encode(decoded.value);
  quorlane::json::DecodeResult second = quorlane::json::decode(again);
  if (!second.ok()) __builtin_trap();
  // NaN aside (equal to itself here too), the round trip keeps the value;
  // no value inside a container reads back as null by design, and it never
  // stands there, so equality holds.
  if (!(second.value == decoded.value)) __builtin_trap();
  return 0;
}
