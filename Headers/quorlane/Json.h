// The JSON encoding of values, both ways: what the host reads and writes,
// for any program that trades values as JSON.
//
//   list        array
//   record      object; a key that begins with "$" gets one more "$"
//   string      string; a lone surrogate as its \u escape
//   integer     integer; real: the shortest number that reads back, always
//               with a fraction or exponent, or {"$real":"inf"|"-inf"|"nan"}
//   boolean     true / false;  null value: null;  no value: {"$nothing":true}
//   date        {"$date":"2024-05-01T12:00:00Z"}, see formatIsoDate
//   URL         {"$url":"file:///..."}
//   data        {"$data":"<base64>"}
//   descriptor  {"$descriptor":"ldt ","data":"<hex>"}
//   index set   {"$indexSet":[0,2,5]}
//
// Whatever `encode` writes, `decode` reads back as an equal value, and
// writing that again gives the same text.
#ifndef QUORLANE_JSON_H
#define QUORLANE_JSON_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "quorlane/Error.h"
#include "quorlane/Export.h"
#include "quorlane/Value.h"

namespace quorlane::json {

// The deepest nesting that `decode` reads by default. Lists, records and the
// special objects ({"$date":...}) each count as a level.
inline constexpr std::size_t kMaxDepth = 10000;

struct DecodeResult {
  Value value;        // no value is a legal result ({"$nothing":true})
  std::string error;  // empty on success; else what and where
  bool ok() const { return error.empty(); }
};

// Reads one JSON text. Text that is not valid UTF-8, nesting deeper than
// `maxDepth`, and special objects of the wrong shape are errors that name
// the place (`at [2].when`). A \u escape of a lone surrogate gives that
// surrogate, as the value model keeps it.
QUORLANE_API DecodeResult decode(std::string_view text, std::size_t maxDepth = kMaxDepth);

// Writes the value's JSON text, without a line break.
QUORLANE_API std::string encode(const Value& value);

// An operation's failure as the host reports it, without a line break:
// {"$error":{"domain":"TVQErrorDomain","code":-10000,"message":"..."}}.
// "$error" is the host's own marker, so it is not escaped as a record key.
QUORLANE_API std::string encodeError(const Error& error);

struct WriteOutcome {
  bool tooDeep = false;   // the value nests deeper than allowed: nothing was written
  std::error_code error;  // the first write that failed; writing stopped there
  bool ok() const { return !tooDeep && !error; }
};
// Writes to a stream through a buffer, for results too big to hold twice,
// but only a value that nests no deeper than `maxDepth` (as nestingDepth
// counts), so that what is written reads back.
QUORLANE_API WriteOutcome encode(const Value& value, std::FILE* out, std::size_t maxDepth = kMaxDepth);

// How deeply the value's JSON text nests, counted as `decode` counts:
// `decode` reads back only a value whose depth is at most its `maxDepth`.
QUORLANE_API std::size_t nestingDepth(const Value& value);

// Whether the bytes are well-formed UTF-8 (no encoded surrogates): what the
// reader asks of a JSON text, and the host of a text file.
QUORLANE_API bool isValidUtf8(std::string_view bytes);

// A date's text: ISO 8601 in UTC, "2024-05-01T12:00:00Z", with the fewest
// fraction digits that read back as the same double (none for whole
// seconds). Years 0000 to 9999 take four digits; any other year a sign and
// at least four digits ("+10000", "-0044"), as far as a double's seconds
// reach. Non-finite times are "inf", "-inf" and "nan".
QUORLANE_API std::string formatIsoDate(double absoluteTime);
// Reads what formatIsoDate writes, and also an offset instead of Z (+02:00,
// +0200, +02), a lowercase t or z, a blank for T, and a comma for the point.
// The time is the double nearest to the exact time written. False when the
// text is no such time (month 1-12, the days of that month, hour 0-23,
// minute and second 0-59, offset below 24 hours) or lies beyond a double.
QUORLANE_API bool parseIsoDate(std::string_view text, double& absoluteTime);

}  // namespace quorlane::json

#endif  // QUORLANE_JSON_H
