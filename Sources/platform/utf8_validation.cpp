#include "platform/utf8_validation.h"

#include <simdjson.h>

#include <cstddef>

#include "support/utf8.h"

namespace quorlane::platform {

namespace {

// Below this many bytes the scalar check, which passes over ASCII a word at
// a time and needs no call through simdjson's dispatch, is the faster one.
constexpr std::size_t kScalarBelow = 32;

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  if (bytes.size() < kScalarBelow) return quorlane::isValidUtf8(bytes);
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

bool isWellFormedWtf8(std::string_view bytes) {
  if (bytes.size() < kScalarBelow) return quorlane::isWellFormedWtf8(bytes);
  // Strict UTF-8 is well-formed WTF-8; what the validator refuses may still
  // be, for its lone surrogates, which the scalar check tells.
  if (simdjson::validate_utf8(bytes.data(), bytes.size())) return true;
  return quorlane::isWellFormedWtf8(bytes);
}

}  // namespace quorlane::platform
