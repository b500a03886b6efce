// The host's JSON decoding: any bytes give a value or an error, the same
// as RapidJSON's reading alone (the reference that the faster readers fall
// back to), and what decodes writes as JSON that decodes to an equal value
// and writes again the same bytes, so that one call's output is always the
// next one's input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/fast_reading.h"
#include "quorlane/Json.h"

namespace {

// Equality of dates compares their doubles, so a NaN date equals no date;
// a value that holds one is compared by its text alone.
bool holdsNanDate(const quorlane::Value& root) {
  std::vector<const quorlane::Value*> pending = {&root};
  while (!pending.empty()) {
    const quorlane::Value* v = pending.back();
    pending.pop_back();
    if (auto date = v->ifDate(); date && std::isnan(date->absoluteTime)) return true;
    if (const quorlane::List* list = v->ifList())
      for (const quorlane::Value& item : *list) pending.push_back(&item);
    if (const quorlane::Record* record = v->ifRecord())
      for (const quorlane::Record::Entry& entry : *record) pending.push_back(&entry.value);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quorlane::json::DecodeResult decoded = quorlane::json::decode(text);
  const quorlane::json::DecodeResult reference =
      quorlane::json::detail::decodeWithRapidJson(text, quorlane::json::kMaxDepth);
  if (decoded.error != reference.error) __builtin_trap();
  if (!decoded.ok()) return 0;
  if (quorlane::json::encode(decoded.value) != quorlane::json::encode(reference.value)) __builtin_trap();
  // What was read is no deeper than the reader reads, so it is all written.
  if (quorlane::json::nestingDepth(decoded.value) > quorlane::json::kMaxDepth) __builtin_trap();
  std::string written = quorlane::json::encode(decoded.value);
  quorlane::json::DecodeResult again = quorlane::json::decode(written);
  if (!again.ok()) __builtin_trap();
  // No value inside a container reads as null, and it never stands there,
  // so equality holds.
  if (!(again.value == decoded.value) && !holdsNanDate(decoded.value)) __builtin_trap();
  if (quorlane::json::encode(again.value) != written) __builtin_trap();
  return 0;
}
