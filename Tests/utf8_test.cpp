// The one UTF-8 encoder and decoder: every bound between sequence lengths
// both ways, surrogates in their three-byte form, and what the decoder makes
// of bytes that are not well formed. Then the SIMD checks of the platform
// layer against the scalar ones, which are their reference.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8_validation.h"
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

// Known answers, so that the reference itself is held to something.
struct CheckCase {
  const char* description;
  std::string_view bytes;
  bool utf8;
  bool wtf8;
};

constexpr CheckCase kCheckCases[] = {
    {"ASCII with NUL", "a\x00b"sv, true, true},
    {"two bytes", "\xC3\xA9"sv, true, true},
    {"an overlong two", "\xC1\xBF"sv, false, false},
    {"an overlong three", "\xE0\x9F\xBF"sv, false, false},
    {"the first of three", "\xE0\xA0\x80"sv, true, true},
    {"the last before the surrogates", "\xED\x9F\xBF"sv, true, true},
    {"a lone high surrogate", "\xED\xA0\x80"sv, false, true},
    {"a lone low surrogate", "\xED\xBF\xBF"sv, false, true},
    {"a pair spelt as two surrogates", "\xED\xA0\x80\xED\xB0\x80"sv, false, false},
    {"low then high", "\xED\xB0\x80\xED\xA0\x80"sv, false, true},
    {"an overlong four", "\xF0\x8F\xBF\xBF"sv, false, false},
    {"the last character", "\xF4\x8F\xBF\xBF"sv, true, true},
    {"past U+10FFFF", "\xF4\x90\x80\x80"sv, false, false},
    {"F5 never leads", "\xF5\x80\x80\x80"sv, false, false},
    {"four cut short", "\xF0\x9F\x98"sv, false, false},
    {"a lone continuation", "\x80"sv, false, false},
    {"FF", "\xFF"sv, false, false},
};

// The text with `piece` at `offset` in a run of `filler` `length` bytes long.
std::string placed(std::string_view piece, std::size_t offset, std::size_t length, std::string_view filler) {
  std::string text;
  while (text.size() < offset) text += filler;
  text.resize(offset - offset % filler.size());
  text += piece;
  while (text.size() < length) text += filler;
  return text;
}

// Offsets around the points where the checks change gear: the scalar cut,
// simdjson's 64-byte blocks, the end of the text.
std::vector<std::size_t> offsetsToTry(std::size_t length) {
  std::vector<std::size_t> offsets;
  for (std::size_t at = 0; at <= 4; ++at) offsets.push_back(at);
  for (std::size_t around : {16, 32, 64, 128}) {
    for (std::size_t at = around - 4; at <= around + 1; ++at) offsets.push_back(at);
  }
  for (std::size_t back = 1; back <= 6 && back <= length; ++back) offsets.push_back(length - back);
  return offsets;
}

TEST(Utf8Validation, KnownAnswersAtEveryPlace) {
  for (const CheckCase& c : kCheckCases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.utf8) << c.description;
    EXPECT_EQ(isWellFormedWtf8(c.bytes), c.wtf8) << c.description;
    for (std::size_t length : {0, 40, 63, 64, 65, 150}) {
      for (std::size_t offset : offsetsToTry(length)) {
        for (std::string_view filler : {"a"sv, "\xE2\x82\xAC"sv}) {
          std::string text = placed(c.bytes, offset, length, filler);
          EXPECT_EQ(platform::isValidUtf8(text), c.utf8) << c.description << " at " << offset << " of " << length;
          EXPECT_EQ(platform::isWellFormedWtf8(text), c.wtf8) << c.description << " at " << offset << " of " << length;
        }
      }
    }
  }
}

// Every lead byte, with second bytes on both sides of every bound that some
// lead byte sets, and tails that complete, cut short or break the sequence,
// at every place where the checks change gear.
TEST(Utf8Validation, AgreesWithTheScalarCheckOnEveryLeadByte) {
  const unsigned char seconds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xAF, 0xB0, 0xBF, 0xC0, 0xFF};
  const std::string_view tails[] = {""sv, "\x80"sv, "\xBF\xBF"sv, "\x80\x41"sv, "\xED\xB0\x80"sv};
  for (int lead = 0; lead < 256; ++lead) {
    for (unsigned char second : seconds) {
      for (std::string_view tail : tails) {
        std::string piece{static_cast<char>(lead), static_cast<char>(second)};
        piece += tail;
        for (std::size_t length : {70, 140}) {
          for (std::size_t offset : offsetsToTry(length)) {
            std::string text = placed(piece, offset, length, "a");
            ASSERT_EQ(platform::isValidUtf8(text), isValidUtf8(text))
                << "lead " << lead << " second " << int{second} << " at " << offset;
            ASSERT_EQ(platform::isWellFormedWtf8(text), isWellFormedWtf8(text))
                << "lead " << lead << " second " << int{second} << " at " << offset;
          }
        }
      }
    }
  }
}

// Random texts of every kind of character, lone surrogates among them, with
// a few bytes changed, cut or doubled.
TEST(Utf8Validation, AgreesWithTheScalarCheckOnRandomMutations) {
  std::mt19937 random(18);
  const std::string_view characters[] = {
      "a"sv, "\x00"sv, "\xC3\xA9"sv, "\xE2\x82\xAC"sv, "\xF0\x9F\x98\x80"sv, "\xF4\x8F\xBF\xBF"sv};
  const std::string_view surrogates[] = {"\xED\xA0\x80"sv, "\xED\xB0\x80"sv};
  std::size_t valid = 0, invalid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    std::size_t target = random() % 300;
    bool asciiMostly = random() % 2 == 0;
    while (text.size() < target) {
      if (random() % 64 == 0)
        text += surrogates[random() % 2];
      else
        text += characters[asciiMostly && random() % 8 != 0 ? 0 : random() % 6];
    }
    int mutations = static_cast<int>(random() % 4);
    for (int m = 0; m < mutations && !text.empty(); ++m) {
      std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = static_cast<char>(random() % 256); break;
        case 1: text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8))); break;
        case 2: text.erase(at, 1); break;
        default: text.insert(at, 1, text[at]); break;
      }
    }
    bool expected = isValidUtf8(text);
    ASSERT_EQ(platform::isValidUtf8(text), expected) << "round " << round;
    ASSERT_EQ(platform::isWellFormedWtf8(text), isWellFormedWtf8(text)) << "round " << round;
    ++(expected ? valid : invalid);
  }
  // Both answers turn up often, or the comparison proves little.
  EXPECT_GT(valid, 2000U);
  EXPECT_GT(invalid, 2000U);
}

}  // namespace
}  // namespace quorlane
