// Collators and case folding; the collation itself is ICU's, in the
// unicode module.
#include "platform/collation.h"

#include <utility>

#include "platform/unicode/unicode_module.h"

namespace quorlane::platform {

Collator::Collator(CollationStyle style) : collator_(unicodeModule().openCollator(style)) {}

// The collator has one owner, so it is closed once; a moved-from object holds null and closes
// nothing.
Collator::~Collator() {
  if (collator_ != nullptr) unicodeModule().closeCollator(collator_);
}

Collator::Collator(Collator&& other) noexcept : collator_(std::exchange(other.collator_, nullptr)) {}

Collator& Collator::operator=(Collator&& other) noexcept {
  // Without this test, self-assignment would close the very collator it goes on to keep.
  if (this != &other) {
    if (collator_ != nullptr) unicodeModule().closeCollator(collator_);
    collator_ = std::exchange(other.collator_, nullptr);
  }
  return *this;
}

// On a moved-from object this leaves `out` as it was.
void Collator::appendSortKey(std::u16string_view text, std::string& out) const {
  if (collator_ == nullptr) return;
  unicodeModule().appendSortKey(collator_, text, out);
}

int Collator::compare(std::u16string_view a, std::u16string_view b) const {
  // With no collator the order is by UTF-16 code unit, so "Z" (0x5A) sorts before "a" (0x61).
  if (collator_ == nullptr) return a < b ? -1 : (b < a ? 1 : 0);
  return unicodeModule().compare(collator_, a, b);
}

std::u16string foldCase(std::u16string_view text) { return unicodeModule().foldCase(text); }

}  // namespace quorlane::platform
