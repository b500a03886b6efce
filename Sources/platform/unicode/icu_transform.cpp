// The unicode module's transforms, over ICU's transliterators.
#include <unicode/rep.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/unicode/icu_functions.h"

namespace quorlane::platform::unicode {

namespace {

// The text that a transform edits, held in a gap buffer. A transliterator
// walks the text from front to back and replaces characters where it stands;
// in one flat string every such replacement would move the whole rest of the
// text, which makes a long text with many replacements quadratic. With the
// gap kept where the edits happen, each character moves about once.
class GapText final : public icu::Replaceable {
 public:
  // Takes the text's own storage, with room for the gap made in front.
  explicit GapText(std::u16string text) : units_(std::move(text)) {
    std::size_t length = units_.size();
    std::size_t gap = std::max<std::size_t>(length / 4, 256);
    units_.resize(gap + length);
    std::memmove(units_.data() + gap, units_.data(), length * sizeof(char16_t));
    gapEnd_ = gap;
  }

  // The edited text, in the same storage: the gap goes to the end (after the
  // last edit, usually a short move) and is cut off.
  std::u16string take() && {
    moveGapTo(units_.size() - gapSize());
    units_.resize(gapStart_);
    return std::move(units_);
  }

  // Too long for ICU's 32-bit positions once edits have grown it.
  bool overflowed() const { return overflowed_; }

  int32_t getLength() const override { return static_cast<int32_t>(units_.size() - gapSize()); }

  char16_t getCharAt(int32_t offset) const override {
    if (offset < 0 || offset >= getLength()) return 0xFFFF;
    return unitAt(static_cast<std::size_t>(offset));
  }

  // Transforms with a filter ask for every character; keep it short.
  UChar32 getChar32At(int32_t offset) const override {
    auto length = static_cast<std::size_t>(getLength());
    auto at = static_cast<std::size_t>(offset);
    if (offset < 0 || at >= length) return 0xFFFF;
    char16_t c = unitAt(at);
    if (!U16_IS_SURROGATE(c)) return c;
    if (U16_IS_LEAD(c)) {
      if (at + 1 < length && U16_IS_TRAIL(unitAt(at + 1))) return U16_GET_SUPPLEMENTARY(c, unitAt(at + 1));
    } else if (at > 0 && U16_IS_LEAD(unitAt(at - 1))) {
      return U16_GET_SUPPLEMENTARY(unitAt(at - 1), c);
    }
    return c;
  }

  void extractBetween(int32_t start, int32_t limit, icu::UnicodeString& target) const override {
    clamp(start, limit);
    target.remove();
    auto from = static_cast<std::size_t>(start), to = static_cast<std::size_t>(limit);
    if (from < gapStart_) {
      std::size_t before = std::min(to, gapStart_);
      target.append(units_.data() + from, static_cast<int32_t>(before - from));
      from = before;
    }
    if (from < to) target.append(units_.data() + from + gapSize(), static_cast<int32_t>(to - from));
  }

  void handleReplaceBetween(int32_t start, int32_t limit, const icu::UnicodeString& replacement) override {
    clamp(start, limit);
    std::size_t added = static_cast<std::size_t>(replacement.length());
    if (units_.size() - gapSize() - static_cast<std::size_t>(limit - start) + added > INT32_MAX) {
      overflowed_ = true;
      return;
    }
    moveGapTo(static_cast<std::size_t>(start));
    gapEnd_ += static_cast<std::size_t>(limit - start);  // the replaced units join the gap
    if (gapSize() < added) grow(added);
    replacement.extract(0, static_cast<int32_t>(added), units_.data() + gapStart_);
    gapStart_ += added;
  }

  void copy(int32_t start, int32_t limit, int32_t dest) override {
    icu::UnicodeString piece;
    extractBetween(start, limit, piece);
    handleReplaceBetween(dest, dest, piece);
  }

  UBool hasMetaData() const override { return false; }

 private:
  std::size_t gapSize() const { return gapEnd_ - gapStart_; }
  std::size_t physical(std::size_t offset) const { return offset < gapStart_ ? offset : offset + gapSize(); }
  char16_t unitAt(std::size_t offset) const { return units_[physical(offset)]; }

  void clamp(int32_t& start, int32_t& limit) const {
    int32_t length = getLength();
    start = std::clamp(start, 0, length);
    limit = std::clamp(limit, start, length);
  }

  void moveGapTo(std::size_t position) {
    char16_t* base = units_.data();
    if (position < gapStart_) {
      std::size_t n = gapStart_ - position;
      std::memmove(base + gapEnd_ - n, base + position, n * sizeof(char16_t));
      gapStart_ -= n;
      gapEnd_ -= n;
    } else if (position > gapStart_) {
      std::size_t n = position - gapStart_;
      std::memmove(base + gapStart_, base + gapEnd_, n * sizeof(char16_t));
      gapStart_ += n;
      gapEnd_ += n;
    }
  }

  void grow(std::size_t needed) {
    std::size_t tail = units_.size() - gapEnd_;
    std::size_t newGap = std::max(needed, units_.size() / 2 + 256);
    units_.resize(gapStart_ + newGap + tail);
    std::memmove(units_.data() + gapStart_ + newGap, units_.data() + gapEnd_, tail * sizeof(char16_t));
    gapEnd_ = gapStart_ + newGap;
  }

  std::u16string units_;
  std::size_t gapStart_ = 0;
  std::size_t gapEnd_ = 0;
  bool overflowed_ = false;
};

}  // namespace

struct Engine {
  std::unique_ptr<icu::Transliterator> transliterator;
};

void* createTransform(std::u16string_view identifier, bool reverse) {
  if (identifier.size() > INT32_MAX) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  icu::UnicodeString id(false, identifier.data(), static_cast<int32_t>(identifier.size()));
  // ICU finds the reverse of Upper, Lower, Title, Null, NFC, NFD and the
  // other special inverses in a table that its transform registry fills when
  // it starts up, and parses a reverse identifier before it starts the
  // registry: until some earlier call has started it, every reverse naming
  // one of them fails as an unknown identifier. Counting the registry's
  // identifiers starts it, so the reverse means the same in a fresh process
  // as after other transforms.
  if (reverse) icu::Transliterator::countAvailableIDs();
  std::unique_ptr<icu::Transliterator> transliterator(
      icu::Transliterator::createInstance(id, reverse ? UTRANS_REVERSE : UTRANS_FORWARD, where, status));
  if (U_FAILURE(status) || transliterator == nullptr) return nullptr;
  return new Engine{std::move(transliterator)};
}

void freeTransform(void* transform) { delete static_cast<Engine*>(transform); }

std::optional<std::u16string> applyTransform(const void* transform, std::u16string text) {
  if (text.size() > INT32_MAX) return std::nullopt;
  GapText editable(std::move(text));
  static_cast<const Engine*>(transform)->transliterator->transliterate(editable);
  if (editable.overflowed()) return std::nullopt;
  return std::move(editable).take();
}

}  // namespace quorlane::platform::unicode
