// Character classes taken from ICU's Unicode character properties.
#ifndef QUORLANE_PLATFORM_UNICODE_PROPERTIES_H
#define QUORLANE_PLATFORM_UNICODE_PROPERTIES_H

#include <array>
#include <cstdint>
#include <span>

namespace quorlane::platform {

// How a code point separates text, as the platform's whitespace sets see it:
// a *blank* is a tab or a space separator (general category Zs); a *line
// break* is any other White_Space character (line feed, vertical tab, form
// feed, carriage return, next line, line and paragraph separators).
enum class SpaceClass : std::uint8_t { kNone, kLineBreak, kBlank };

struct ClassedCodePoint {
  char32_t codePoint;
  SpaceClass spaceClass;
};

// The classes of every code point that has one, worked out from ICU's
// White_Space and blank properties: a lookup table for ASCII and a short
// sorted list for the rest. Built on first use and never changed after, so
// any thread may read it.
class SpaceClasses {
 public:
  SpaceClass ofAscii(unsigned char c) const { return ascii_[c & 0x7F]; }
  SpaceClass of(char32_t c) const;
  // The code points above ASCII that have a class, in ascending order.
  std::span<const ClassedCodePoint> nonAscii() const { return {nonAscii_.data(), nonAsciiCount_}; }

 private:
  friend const SpaceClasses& spaceClasses();
  std::array<SpaceClass, 128> ascii_{};
  // Unicode has about twenty such code points; room for growth.
  std::array<ClassedCodePoint, 64> nonAscii_{};
  std::size_t nonAsciiCount_ = 0;
};

const SpaceClasses& spaceClasses();

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_UNICODE_PROPERTIES_H
