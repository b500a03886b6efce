// Space classes, worked out once from ICU's properties in the unicode module.
#include "platform/unicode_properties.h"

#include <algorithm>
#include <vector>

#include "platform/unicode/unicode_module.h"

namespace quorlane::platform {

// Classifies code points by direct index for ASCII and by binary search in a sorted list for the
// rest. Both are filled once, from the unicode module's table, on the first call to
// spaceClasses().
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
    const UnicodeModule& properties = unicodeModule();
    std::vector<ClassedCodePoint> found(256);
    // The function returns the count of all entries, which may exceed the capacity: 300 would be
    // cut to the 256 written.
    found.resize(std::min(found.size(), properties.whiteSpace(found.data(), found.size())));
    for (const ClassedCodePoint& entry : found) {
      if (entry.codePoint < 0x80) {
        built.ascii_[entry.codePoint] = entry.spaceClass;
      } else if (built.nonAsciiCount_ < built.nonAscii_.size()) {
        // Entries arrive in ascending order, and appending keeps the order that the search in of()
        // needs.
        built.nonAscii_[built.nonAsciiCount_++] = entry;
      }
    }
    return built;
  }();
  return classes;
}

}  // namespace quorlane::platform
