// Small helpers shared by the list suites: values from JSON, and the error
// an operation stored.
#ifndef QUORLANE_TESTS_LISTS_TEST_SUPPORT_H
#define QUORLANE_TESTS_LISTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "TVQFord.h"
#include "platform/json/json_codec.h"

namespace quorlane::testing {

// The value that a JSON text spells (the host's encoding).
inline Value fromJson(std::string_view text) {
  json::DecodeResult decoded = json::decode(text);
  EXPECT_TRUE(decoded.ok()) << text << ": " << decoded.error;
  return decoded.value;
}

inline std::string toJson(const Value& value) { return json::encode(value); }

// A list nested `depth` levels deep around `innermost` items.
inline Value nestedList(std::size_t depth, Value innermost) {
  Value value = std::move(innermost);
  for (std::size_t i = 0; i < depth; ++i) value = makeList({value});
  return value;
}

}  // namespace quorlane::testing

#endif  // QUORLANE_TESTS_LISTS_TEST_SUPPORT_H
