// Locale-aware string order and case folding, over ICU collation.
#ifndef QUORLANE_PLATFORM_COLLATION_H
#define QUORLANE_PLATFORM_COLLATION_H

#include <string>
#include <string_view>

struct UCollator;

namespace quorlane::platform {

// How a collator tells strings apart.
enum class CollationStyle {
  kLocalized,                 // every difference counts: letters, accents, then case
  kLocalizedCaseInsensitive,  // letters and accents; case and width do not count
  kLocalizedStandard,         // the file browser's order: letters only, runs of digits by their value
};

// A collator for the user's default locale (ICU's default locale). The
// POSIX locale ("C"), which names no language, collates as ICU's root locale
// rather than in code-point order. Copy deleted; a move empties the source.
class Collator {
 public:
  explicit Collator(CollationStyle style);
  ~Collator();
  Collator(const Collator&) = delete;
  Collator& operator=(const Collator&) = delete;
  Collator(Collator&& other) noexcept;
  Collator& operator=(Collator&& other) noexcept;

  // False when ICU could open no collator at all; callers then fall back to
  // an order of their own.
  bool valid() const { return collator_ != nullptr; }

  // Appends the text's sort key: bytes that compare (as unsigned bytes,
  // shorter first on a common prefix) as the texts collate. A key holds no
  // zero byte. Appends nothing when the collator is not valid.
  void appendSortKey(std::u16string_view text, std::string& out) const;

  // -1, 0 or 1, as the texts collate.
  int compare(std::u16string_view a, std::u16string_view b) const;

 private:
  UCollator* collator_ = nullptr;
};

// The text with full Unicode case folding (ICU's default folding), as
// case-insensitive comparisons see it.
std::u16string foldCase(std::u16string_view text);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_COLLATION_H
