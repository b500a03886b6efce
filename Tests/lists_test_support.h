// Small helpers shared by the list suites: values from JSON, and the error
// an operation stored.
#ifndef QUORLANE_TESTS_LISTS_TEST_SUPPORT_H
#define QUORLANE_TESTS_LISTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "quorlane/Json.h"
#include "quorlane/TVQFord.h"

namespace quorlane::testing {

// The value that a JSON text spells (the host's encoding).
inline Value fromJson(std::string_view text) {
  json::DecodeResult decoded = json::decode(text);
  EXPECT_TRUE(decoded.ok()) << text << ": " << decoded.error;
  return decoded.value;
}

inline std::string toJson(const Value& value) { return json::encode(value); }

// One table row's outcome: the failure it expects (no value, and that
// message in the slot), or else no error and the result's JSON.
inline void expectOutcome(const Value& result, const Error& error, const std::optional<Message>& failure,
                          const std::optional<std::string>& expected, const char* description) {
  if (failure) {
    EXPECT_TRUE(result.isNothing()) << description;
    EXPECT_TRUE(error.isSet()) << description;
    EXPECT_EQ(error.message(), *failure) << description << ": " << error.localizedDescription();
  } else {
    EXPECT_FALSE(error.isSet()) << description << ": " << error.localizedDescription();
    EXPECT_EQ(toJson(result), expected.value_or("")) << description;
  }
}

// A list nested `depth` levels deep around `innermost` items.
inline Value nestedList(std::size_t depth, Value innermost) {
  Value value = std::move(innermost);
  for (std::size_t i = 0; i < depth; ++i) value = makeList({value});
  return value;
}

}  // namespace quorlane::testing

#endif  // QUORLANE_TESTS_LISTS_TEST_SUPPORT_H
