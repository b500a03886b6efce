// The host's JSON encoding of values, both ways, over RapidJSON.
//
//   list        array
//   record      object; a key that begins with "$" gets one more "$"
//   string      string
//   integer     integer; real: number with a fraction or exponent, or
//               {"$real":"inf"|"-inf"|"nan"}
//   boolean     true / false;  null value: null;  no value: {"$nothing":true}
//   date        {"$date":"2024-05-01T12:00:00Z"}
//   URL         {"$url":"file:///..."}
//   data        {"$data":"<base64>"}
//   descriptor  {"$descriptor":"ldt ","data":"<hex>"}
//   index set   {"$indexSet":[0,2,5]}
#ifndef QUORLANE_PLATFORM_JSON_CODEC_H
#define QUORLANE_PLATFORM_JSON_CODEC_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "quorlane/Value.h"

namespace quorlane::json {

inline constexpr std::size_t kMaxDepth = 10000;

struct DecodeResult {
  Value value;        // no value is a legal result ({"$nothing":true})
  std::string error;  // empty on success; else what and where
  bool ok() const { return error.empty(); }
};

// Reads one JSON text. Text that is not valid UTF-8, nesting deeper than
// `maxDepth`, and special objects of the wrong shape are errors that name
// the place (`at [2].when`).
DecodeResult decode(std::string_view text, std::size_t maxDepth = kMaxDepth);

// Writes the value's JSON text, without a line break.
std::string encode(const Value& value);
// Writes to a stream through a buffer, for results too big to hold twice.
// False when the stream reports a write error.
bool encode(const Value& value, std::FILE* out);

// ISO 8601 in UTC with a fraction only when there is one, and back (an offset
// such as +02:00 is also taken). False when the text is no such time.
std::string formatIsoDate(double absoluteTime);
bool parseIsoDate(std::string_view text, double& absoluteTime);

}  // namespace quorlane::json

#endif  // QUORLANE_PLATFORM_JSON_CODEC_H
