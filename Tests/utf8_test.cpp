// The one UTF-8 encoder and decoder: every bound between sequence lengths
// both ways, surrogates in their three-byte form, and what the decoder makes
// of bytes that are not well formed.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "support/utf8.h"

namespace quorlane {
namespace {

using namespace std::string_view_literals;

// The bytes are a string_view with its own length, since a plain C string would make the NUL row
// empty instead of one byte long.
struct CodePointCase {
  const char* description;
  char32_t codePoint;
  std::string_view bytes;
};

TEST(Utf8, EncodesAndDecodesEveryBound) {
  const CodePointCase cases[] = {
      {"NUL", 0x0, "\x00"sv},
      {"the last ASCII character", 0x7F, "\x7F"sv},
      {"the first of two bytes", 0x80, "\xC2\x80"sv},
      {"the last of two bytes", 0x7FF, "\xDF\xBF"sv},
      {"the first of three bytes", 0x800, "\xE0\xA0\x80"sv},
      {"the last before the surrogates", 0xD7FF, "\xED\x9F\xBF"sv},
      {"the first high surrogate", 0xD800, "\xED\xA0\x80"sv},
      {"the last low surrogate", 0xDFFF, "\xED\xBF\xBF"sv},
      {"the replacement character", 0xFFFD, "\xEF\xBF\xBD"sv},
      {"the last of three bytes", 0xFFFF, "\xEF\xBF\xBF"sv},
      {"the first of four bytes", 0x10000, "\xF0\x90\x80\x80"sv},
      {"the last character", 0x10FFFF, "\xF4\x8F\xBF\xBF"sv},
  };
  for (const CodePointCase& c : cases) {
    // Four bytes are enough for the longest form, that of 0x10FFFF. The encoder returns how many
    // it wrote, and only those are compared.
    char bytes[4] = {};
    std::size_t n = encodeUtf8(c.codePoint, bytes);
    EXPECT_EQ(std::string_view(bytes, n), c.bytes) << c.description;
    // Starting from a non-empty string shows that the encoder adds to the text and leaves what was
    // there.
    std::string appended = "x";
    appendUtf8(appended, c.codePoint);
    EXPECT_EQ(appended, "x" + std::string(c.bytes)) << c.description;
    auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    // The decoder reports through this how many bytes it took, which is how far a caller must
    // advance. Surrogates come back as their own values, not as the replacement character.
    std::size_t length = 0;
    EXPECT_EQ(decodeUtf8(p, p + c.bytes.size(), length), c.codePoint) << c.description;
    EXPECT_EQ(length, c.bytes.size()) << c.description;
  }
}

struct FaultCase {
  const char* description;
  std::string_view bytes;
  std::size_t length;  // what the decoder takes
};

// A fault takes the lead byte and the continuation bytes that fit it, and stops before the first
// byte that does not. For E2 82 41 the length is 2, so the 41 is left to be decoded next as the
// letter A. Of two lone continuation bytes only the first is taken.
TEST(Utf8, DecodesFaultsAsTheReplacementCharacter) {
  const FaultCase cases[] = {
      {"a lone continuation byte", "\x80\x80"sv, 1},        {"two bytes cut short by the end", "\xC3"sv, 1},
      {"two bytes cut short by ASCII", "\xC3\x41"sv, 1},    {"three bytes cut after two", "\xE2\x82"sv, 2},
      {"three bytes, the last ASCII", "\xE2\x82\x41"sv, 2}, {"four bytes cut after three", "\xF0\x9F\x98"sv, 3},
  };
  for (const FaultCase& c : cases) {
    auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    std::size_t length = 0;
    EXPECT_EQ(decodeUtf8(p, p + c.bytes.size(), length), U'\xFFFD') << c.description;
    EXPECT_EQ(length, c.length) << c.description;
  }
}

}  // namespace
}  // namespace quorlane
