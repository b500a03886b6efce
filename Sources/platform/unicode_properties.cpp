/*
 * Sorts white space into blanks and line breaks by walking ICU's White_Space set once, then
 * answers lookups from the stored result. ICU gives the set's ranges in ascending order, so the
 * list beyond ASCII is filled already sorted, as the binary search needs.
 */
#include "platform/unicode_properties.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include <algorithm>

namespace quorlane::platform {

SpaceClass SpaceClasses::of(char32_t c) const {
  if (c < 0x80) return ascii_[c];
  auto list = nonAscii();
  auto it = std::lower_bound(list.begin(), list.end(), c,
                             [](const ClassedCodePoint& e, char32_t key) { return e.codePoint < key; });
  return it != list.end() && it->codePoint == c ? it->spaceClass : SpaceClass::kNone;
}

const SpaceClasses& spaceClasses() {
  static const SpaceClasses classes = [] {
    SpaceClasses built;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet whiteSpace;
    whiteSpace.applyIntPropertyValue(UCHAR_WHITE_SPACE, 1, status);
    if (U_FAILURE(status)) return built;  // ICU without its data: no class at all
    for (int32_t r = 0; r < whiteSpace.getRangeCount(); ++r) {
      for (UChar32 c = whiteSpace.getRangeStart(r); c <= whiteSpace.getRangeEnd(r); ++c) {
        // u_isblank holds for the tab and for Zs, so U+0009 and U+00A0 become blanks, while U+000A
        // and U+2028 become line breaks.
        SpaceClass cls = u_isblank(c) ? SpaceClass::kBlank : SpaceClass::kLineBreak;
        if (c < 0x80) {
          built.ascii_[c] = cls;
        } else if (built.nonAsciiCount_ < built.nonAscii_.size()) {
          built.nonAscii_[built.nonAsciiCount_++] = {static_cast<char32_t>(c), cls};
        }
      }
    }
    return built;
  }();
  return classes;
}

}  // namespace quorlane::platform
