// Row sorting by several columns, and merging two text items of a list.
//
// The sort is stable: rows that every key finds the same keep their table
// order. It never fails on what the rows hold. Items of one kind compare by
// the key's comparison; items of different kinds compare by a fixed order
// of kinds (the null value, numbers, strings, dates, URLs, data,
// descriptors, index sets, lists, records), so a mixed column still sorts.
//
// How it runs: every key is decorated once per row with a 64-bit word whose
// order agrees with the full comparison. Numbers and dates give exact words;
// the distinct texts of a column of strings are ranked once and each row
// takes its text's rank; in a mixed column the word holds the kind and a
// prefix, and equal words may still differ. The keys are applied from the
// least significant to the most, each as a stable sort of the current
// order: a radix sort on the words, then the full comparison inside runs of
// equal words wherever the words are not exact.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/families.h"
#include "list_arguments.h"
#include "platform/collation.h"
#include "quorlane/TVQFord.h"
#include "support/utf8.h"

namespace quorlane {

using lists::itemsOf;

namespace {

// ---------------------------------------------------------------------------
// Comparisons

enum class Comparison : std::uint8_t {
  kCompare,
  kCaseInsensitive,
  kLocalized,
  kLocalizedCaseInsensitive,
  kLocalizedStandard,
};

// The platform's one-argument comparisons of strings that the sort honours;
// any other name compares as "compare:" does. Items that are not strings
// always compare as "compare:" does, whatever the name.
Comparison comparisonNamed(std::string_view name) {
  if (name == "caseInsensitiveCompare:") return Comparison::kCaseInsensitive;
  if (name == "localizedCompare:") return Comparison::kLocalized;
  if (name == "localizedCaseInsensitiveCompare:") return Comparison::kLocalizedCaseInsensitive;
  if (name == "localizedStandardCompare:") return Comparison::kLocalizedStandard;
  return Comparison::kCompare;
}

platform::CollationStyle collationStyleOf(Comparison comparison) {
  switch (comparison) {
    case Comparison::kLocalizedCaseInsensitive: return platform::CollationStyle::kLocalizedCaseInsensitive;
    case Comparison::kLocalizedStandard: return platform::CollationStyle::kLocalizedStandard;
    default: return platform::CollationStyle::kLocalized;
  }
}

bool isCollated(Comparison comparison) {
  return comparison == Comparison::kLocalized || comparison == Comparison::kLocalizedCaseInsensitive ||
         comparison == Comparison::kLocalizedStandard;
}

template <typename T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The position of each kind in the order across kinds.
std::uint8_t kindRank(Kind kind) {
  switch (kind) {
    case Kind::kNull: return 0;
    case Kind::kNumber: return 1;
    case Kind::kString: return 2;
    case Kind::kDate: return 3;
    case Kind::kUrl: return 4;
    case Kind::kData: return 5;
    case Kind::kDescriptor: return 6;
    case Kind::kIndexSet: return 7;
    case Kind::kList: return 8;
    case Kind::kRecord: return 9;
    case Kind::kNothing: return 10;  // never stands in a list
  }
  return 10;
}

// The same, with the common kinds told by the inline tests.
std::uint8_t rankOf(const Value& item) {
  if (item.isString()) return kindRank(Kind::kString);
  if (item.isNumber()) return kindRank(Kind::kNumber);
  if (item.isNull()) return kindRank(Kind::kNull);
  return kindRank(item.kind());
}

// Two texts in the order of their UTF-16 code units, as the platform's
// "compare:" orders strings, without converting them. UTF-8 byte order is
// code-point order, which differs from code-unit order only where a
// surrogate or a character from U+E000 up is met; from there on the rest is
// compared as UTF-16.
int compareCodeUnits(std::string_view a, std::string_view b) {
  auto [pa, pb] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (pa == a.end() || pb == b.end()) return threeWay(a.size(), b.size());
  auto at = static_cast<std::size_t>(pa - a.begin());
  // Back to the first byte of the character in which the texts part.
  while (at > 0 && (static_cast<unsigned char>(a[at]) & 0xC0) == 0x80) --at;
  auto lead = [](std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Lead bytes below 0xED start characters below U+D000: byte order holds.
  if (lead(a, at) < 0xED && lead(b, at) < 0xED)
    return threeWay(static_cast<unsigned char>(*pa), static_cast<unsigned char>(*pb));
  std::u16string x = toUtf16(a.substr(at)), y = toUtf16(b.substr(at));
  return threeWay(x, y);
}

// Doubles as unsigned words in numeric order. NaN comes first, as it does
// in the numbers' own order, and -0 meets 0.
std::uint64_t orderedBits(double d) {
  if (std::isnan(d)) return 0;
  if (d == 0) d = 0;
  auto bits = std::bit_cast<std::uint64_t>(d);
  return (bits & 0x8000000000000000u) ? ~bits : bits | 0x8000000000000000u;
}

int compareTimes(double a, double b) {
  bool aNan = std::isnan(a), bNan = std::isnan(b);
  if (aNan || bNan) return aNan == bNan ? 0 : (aNan ? -1 : 1);
  return threeWay(a, b);
}

template <typename Item>
int compareSpans(std::span<const Item> a, std::span<const Item> b) {
  auto [pa, pb] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (pa == a.end() || pb == b.end()) return threeWay(a.size(), b.size());
  return threeWay(*pa, *pb);
}

// The first four UTF-16 code units of a text, most significant first,
// padded with zeros: an order-preserving prefix.
std::uint64_t prefixOfUnits(std::u16string_view units) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 4; ++i) word = word << 16 | (i < units.size() ? units[i] : 0);
  return word;
}

std::uint64_t prefixOfText(std::string_view text) {
  bool ascii = true;
  for (std::size_t i = 0; i < text.size() && i < 4; ++i) ascii = ascii && static_cast<unsigned char>(text[i]) < 0x80;
  if (ascii) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) word = word << 16 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    return word;
  }
  // Four code units never need more than the first 16 bytes.
  return prefixOfUnits(toUtf16(text.substr(0, std::min<std::size_t>(text.size(), 16))));
}

std::uint64_t prefixOfBytes(std::string_view bytes) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) word = word << 8 | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0);
  return word;
}

// ---------------------------------------------------------------------------
// Stable sorting by 64-bit words

struct Entry {
  std::uint64_t word;
  std::uint64_t row;
};

// Least significant digit first; a pass whose digit is the same for every
// entry is skipped.
void radixSortByWord(std::vector<Entry>& entries) {
  // Eleven-bit digits keep each pass's 2,048 write positions in cache.
  constexpr int kDigitBits = 11;
  constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
  constexpr std::size_t kBuckets = std::size_t(1) << kDigitBits;
  const std::size_t n = entries.size();
  auto digitOf = [](std::uint64_t word, int d) { return (word >> (d * kDigitBits)) & (kBuckets - 1); };
  std::vector<std::uint32_t> counts(kDigits * kBuckets, 0);
  for (const Entry& e : entries)
    for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + digitOf(e.word, d)];
  std::vector<Entry> scratch(n);
  for (int d = 0; d < kDigits; ++d) {
    std::uint32_t* count = counts.data() + d * kBuckets;
    if (count[digitOf(entries[0].word, d)] == n) continue;
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) sum += std::exchange(count[b], sum);
    for (const Entry& e : entries) scratch[count[digitOf(e.word, d)]++] = e;
    entries.swap(scratch);
  }
}

void sortByWord(std::vector<Entry>& entries) {
  // Radix passes pay for their counters only on larger tables.
  constexpr std::size_t kRadixThreshold = 1 << 16;
  if (entries.size() >= kRadixThreshold && entries.size() <= std::numeric_limits<std::uint32_t>::max()) {
    radixSortByWord(entries);
  } else {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.word < b.word; });
  }
}

// Gives every distinct text an id, in the order first met.
class TextIds {
 public:
  std::uint32_t idOf(std::string_view text) {
    if ((texts_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint64_t hash = std::hash<std::string_view>()(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      std::uint32_t slot = slots_[at];
      if (slot == 0) {
        texts_.push_back(text);
        hashes_.push_back(hash);
        slots_[at] = static_cast<std::uint32_t>(texts_.size());
        return slots_[at] - 1;
      }
      if (hashes_[slot - 1] == hash && texts_[slot - 1] == text) return slot - 1;
    }
  }
  const std::vector<std::string_view>& texts() const { return texts_; }

 private:
  void grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(16, slots_.size() * 2), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t id = 0; id < texts_.size(); ++id) {
      std::size_t at = hashes_[id] & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = static_cast<std::uint32_t>(id + 1);
    }
    slots_.swap(slots);
  }

  std::vector<std::uint32_t> slots_;  // id + 1, or 0 for a free slot
  std::vector<std::string_view> texts_;
  std::vector<std::uint64_t> hashes_;
};

// ---------------------------------------------------------------------------
// One sort key, decorated once for every row

class SortKey {
 public:
  SortKey(std::size_t column, bool ascending, Comparison comparison)
      : column_(column), ascending_(ascending), comparison_(comparison) {}

  Comparison comparison() const { return comparison_; }

  // Decoration comes in three steps, so that one pass over the rows can
  // serve every key: `begin` sizes the key for the rows, `take` reads one
  // row's item (the row reaches the key's column), and `finish` makes the
  // words.
  void begin(std::size_t rowCount, const List& firstRow) {
    items_.resize(rowCount);
    ranks_.resize(rowCount);
    words_.resize(rowCount);
    // Columns of numbers or of texts are the common case; guessed from the
    // first row, their items are copied out in the same pass.
    firstRank_ = rankOf(firstRow[column_]);
    if (firstRank_ == kindRank(Kind::kNumber)) numbers_.resize(rowCount, Number::fromSigned(0));
    if (firstRank_ == kindRank(Kind::kString)) texts_.resize(rowCount);
  }

  void take(std::size_t i, const List& row) {
    const Value& item = row[column_];
    items_[i] = &item;
    ranks_[i] = rankOf(item);
    oneKind_ = oneKind_ && ranks_[i] == firstRank_;
    if (!numbers_.empty()) {
      if (auto number = item.ifNumber()) numbers_[i] = *number;
    } else if (!texts_.empty()) {
      if (auto text = item.ifString()) texts_[i] = *text;
    }
  }

  void finish(const platform::Collator* collator) {
    const std::size_t n = items_.size();
    if (n == 0) return;
    const bool oneKind = oneKind_;

    // Case-insensitive keys fold every text once; localized ones take its
    // collation key. Without a collator, texts compare as "compare:" does.
    useTextKeys_ = comparison_ == Comparison::kCaseInsensitive ||
                   (isCollated(comparison_) && collator != nullptr && collator->valid());
    if (useTextKeys_) {
      textKeyStarts_.assign(n + 1, 0);
      for (std::size_t i = 0; i < n; ++i) {
        if (auto text = items_[i]->ifString()) {
          if (comparison_ == Comparison::kCaseInsensitive) {
            std::u16string folded = platform::foldCase(toUtf16(*text));
            textKeys_.append(reinterpret_cast<const char*>(folded.data()), folded.size() * sizeof(char16_t));
          } else {
            collator->appendSortKey(toUtf16(*text), textKeys_);
          }
        }
        textKeyStarts_[i + 1] = textKeys_.size();
      }
    }

    exact_ = false;
    if (oneKind && ranks_[0] == kindRank(Kind::kNumber)) {
      decorateNumbers();
    } else if (oneKind && ranks_[0] == kindRank(Kind::kString) && n < kMaxInterned) {
      decorateTexts();
    } else if (oneKind && ranks_[0] == kindRank(Kind::kDate)) {
      for (std::size_t i = 0; i < n; ++i) words_[i] = orderedBits(items_[i]->ifDate()->absoluteTime);
      exact_ = true;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t payload = payloadOf(i);
        words_[i] = oneKind ? payload : (std::uint64_t(ranks_[i]) << 56 | payload >> 8);
      }
      // Only null values: all the same.
      exact_ = oneKind && ranks_[0] == kindRank(Kind::kNull);
    }
    if (!ascending_)
      for (std::uint64_t& word : words_) word = ~word;
  }

  // Frees the decoration, once the key has done its sorting.
  void discardDecoration() { *this = SortKey(column_, ascending_, comparison_); }

  std::uint64_t word(std::size_t row) const { return words_[row]; }
  bool exact() const { return exact_; }

  // The full three-way comparison of two rows' items, direction applied.
  int compare(std::size_t a, std::size_t b) const {
    int order = compareAscending(a, b);
    return ascending_ ? order : -order;
  }

 private:
  static constexpr std::size_t kMaxInterned = std::size_t(1) << 31;

  // Strings of one column: each distinct text is ranked once among the
  // distinct texts, and every row gets its text's rank as an exact word.
  // Columns repeat their texts a lot (names, categories, codes), and what
  // costs in a sort is comparing texts scattered over memory.
  void decorateTexts() {
    const std::size_t n = items_.size();
    TextIds ids;
    std::vector<std::uint32_t> idOfRow(n);
    for (std::size_t i = 0; i < n; ++i) idOfRow[i] = ids.idOf(comparedText(i));
    const std::vector<std::string_view>& texts = ids.texts();
    std::vector<Entry> entries(texts.size());
    for (std::size_t id = 0; id < texts.size(); ++id) entries[id] = {prefixOfCompared(texts[id]), id};
    sortByWord(entries);
    auto before = [&](const Entry& a, const Entry& b) { return compareTexts(texts[a.row], texts[b.row]) < 0; };
    for (std::size_t start = 0; start < entries.size();) {
      std::size_t end = start + 1;
      while (end < entries.size() && entries[end].word == entries[start].word) ++end;
      if (end - start > 1) std::sort(entries.begin() + start, entries.begin() + end, before);
      start = end;
    }
    std::vector<std::uint64_t> rankOfId(texts.size());
    for (std::size_t rank = 0; rank < entries.size(); ++rank) rankOfId[entries[rank].row] = rank;
    for (std::size_t i = 0; i < n; ++i) words_[i] = rankOfId[idOfRow[i]];
    exact_ = true;
  }

  // The form of a string item that the key's comparison orders: the text
  // itself, its folded UTF-16 units as bytes, or its collation key. Two
  // items are the same exactly when these are equal.
  std::string_view comparedText(std::size_t row) const { return useTextKeys_ ? textKey(row) : texts_[row]; }
  int compareTexts(std::string_view a, std::string_view b) const {
    if (!useTextKeys_) return compareCodeUnits(a, b);
    if (comparison_ == Comparison::kCaseInsensitive) return threeWay(asUnits(a), asUnits(b));
    return threeWay(a, b);  // collation keys: unsigned bytes
  }
  std::uint64_t prefixOfCompared(std::string_view text) const {
    if (!useTextKeys_) return prefixOfText(text);
    if (comparison_ == Comparison::kCaseInsensitive) return prefixOfUnits(asUnits(text));
    return prefixOfBytes(text);
  }
  static std::u16string_view asUnits(std::string_view bytes) {
    return {reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / sizeof(char16_t)};
  }

  // Numbers of one column: exact words where every value fits one form,
  // otherwise words from their double values, with the exact comparison
  // for equal words.
  void decorateNumbers() {
    const std::size_t n = items_.size();
    bool allSigned = true, allUnsigned = true, anyReal = false, integersFitDouble = true;
    const std::vector<Number>& numbers = numbers_;
    for (std::size_t i = 0; i < n; ++i) {
      const Number& number = numbers[i];
      switch (number.kind()) {
        case NumberKind::kReal: anyReal = true; break;
        case NumberKind::kUnsigned:
          if (number.unsignedPayload() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) allSigned = false;
          if (number.unsignedPayload() > (std::uint64_t(1) << 53)) integersFitDouble = false;
          break;
        default:
          if (number.signedPayload() < 0) allUnsigned = false;
          if (number.signedPayload() > (std::int64_t(1) << 53) || number.signedPayload() < -(std::int64_t(1) << 53))
            integersFitDouble = false;
          break;
      }
    }
    exact_ = true;
    for (std::size_t i = 0; i < n; ++i) {
      const Number& number = numbers[i];
      if (anyReal) {
        words_[i] = orderedBits(number.doubleValue());
      } else if (allSigned) {
        words_[i] = std::uint64_t(number.integerValue()) ^ 0x8000000000000000u;
      } else {
        words_[i] = number.unsignedIntegerValue();  // all unsigned or non-negative
      }
    }
    if (anyReal && !integersFitDouble) exact_ = false;
    if (!anyReal && !allSigned && !allUnsigned) {
      // Negative and very large integers together: doubles keep the order
      // but not every difference.
      for (std::size_t i = 0; i < n; ++i) words_[i] = orderedBits(numbers[i].doubleValue());
      exact_ = false;
    }
  }

  std::string_view textKey(std::size_t row) const {
    return std::string_view(textKeys_).substr(textKeyStarts_[row], textKeyStarts_[row + 1] - textKeyStarts_[row]);
  }
  std::u16string_view foldedText(std::size_t row) const { return asUnits(textKey(row)); }

  // An order-preserving 64-bit prefix of one item within its kind.
  std::uint64_t payloadOf(std::size_t row) const {
    const Value& item = *items_[row];
    switch (item.kind()) {
      case Kind::kNumber: return orderedBits(item.ifNumber()->doubleValue());
      case Kind::kString:
        if (!useTextKeys_) return prefixOfText(*item.ifString());
        if (comparison_ == Comparison::kCaseInsensitive) return prefixOfUnits(foldedText(row));
        return prefixOfBytes(textKey(row));
      case Kind::kDate: return orderedBits(item.ifDate()->absoluteTime);
      case Kind::kUrl: return prefixOfText(item.ifUrl()->absoluteString());
      default: return 0;
    }
  }

  int compareAscending(std::size_t a, std::size_t b) const {
    if (ranks_[a] != ranks_[b]) return threeWay(ranks_[a], ranks_[b]);
    const Value& x = *items_[a];
    const Value& y = *items_[b];
    switch (x.kind()) {
      case Kind::kNumber: return Number::compare(*x.ifNumber(), *y.ifNumber());
      case Kind::kString:
        if (!useTextKeys_) return compareCodeUnits(*x.ifString(), *y.ifString());
        if (comparison_ == Comparison::kCaseInsensitive) return threeWay(foldedText(a), foldedText(b));
        return threeWay(textKey(a), textKey(b));  // collation keys: unsigned bytes
      case Kind::kDate: return compareTimes(x.ifDate()->absoluteTime, y.ifDate()->absoluteTime);
      case Kind::kUrl: return compareCodeUnits(x.ifUrl()->absoluteString(), y.ifUrl()->absoluteString());
      case Kind::kData: return compareSpans(x.ifData()->bytes(), y.ifData()->bytes());
      case Kind::kDescriptor: {
        const Descriptor& p = *x.ifDescriptor();
        const Descriptor& q = *y.ifDescriptor();
        if (p.type() != q.type()) return threeWay(p.type(), q.type());
        return compareSpans(p.bytes(), q.bytes());
      }
      case Kind::kIndexSet: return compareSpans(x.ifIndexSet()->indexes(), y.ifIndexSet()->indexes());
      // The null value equals itself; lists and records have no order among
      // themselves and keep the order they come in.
      default: return 0;
    }
  }

  std::size_t column_;
  bool ascending_;
  Comparison comparison_;
  bool exact_ = false;
  bool useTextKeys_ = false;
  bool oneKind_ = true;
  std::uint8_t firstRank_ = 0;
  std::vector<const Value*> items_;
  std::vector<std::uint8_t> ranks_;
  std::vector<std::uint64_t> words_;
  // Copies of the items of a column of numbers, or views of its texts.
  std::vector<Number> numbers_;
  std::vector<std::string_view> texts_;
  // Folded texts (UTF-16) or collation keys of the string items, row by row.
  std::string textKeys_;
  std::vector<std::size_t> textKeyStarts_;
};

// Reorders `order` (row numbers) stably by one key.
void sortByKey(std::vector<std::size_t>& order, const SortKey& key) {
  const std::size_t n = order.size();
  std::vector<Entry> entries(n);
  for (std::size_t i = 0; i < n; ++i) entries[i] = {key.word(order[i]), order[i]};
  sortByWord(entries);
  if (!key.exact()) {
    auto before = [&key](const Entry& a, const Entry& b) { return key.compare(a.row, b.row) < 0; };
    for (std::size_t start = 0; start < n;) {
      std::size_t end = start + 1;
      while (end < n && entries[end].word == entries[start].word) ++end;
      if (end - start > 1 && !std::is_sorted(entries.begin() + start, entries.begin() + end, before))
        std::stable_sort(entries.begin() + start, entries.begin() + end, before);
      start = end;
    }
  }
  for (std::size_t i = 0; i < n; ++i) order[i] = entries[i].row;
}

// ---------------------------------------------------------------------------
// Merging

// The text form of an inserting value that is not a string: numbers by
// their decimal text (booleans as 1 and 0, reals in their shortest exact
// form), every other kind and no value as no text.
std::string textFormOf(const Value& value) {
  if (auto text = value.ifString()) return std::string(*text);
  auto number = value.ifNumber();
  if (!number) return {};
  char buffer[64];
  std::to_chars_result written{};
  switch (number->kind()) {
    case NumberKind::kReal: written = std::to_chars(buffer, buffer + sizeof buffer, number->realPayload()); break;
    case NumberKind::kUnsigned:
      written = std::to_chars(buffer, buffer + sizeof buffer, number->unsignedPayload());
      break;
    default: written = std::to_chars(buffer, buffer + sizeof buffer, number->signedPayload()); break;
  }
  return std::string(buffer, written.ptr);
}

// Joins texts as the platform's UTF-16 strings join: a lone high surrogate
// at the end of one piece and a lone low one at the start of the next become
// one character. Only texts with a 0xED byte can hold a lone surrogate.
Value concatenated(std::initializer_list<std::string_view> pieces) {
  bool plain = std::none_of(pieces.begin(), pieces.end(),
                            [](std::string_view piece) { return piece.find('\xED') != std::string_view::npos; });
  if (plain) {
    std::string joined;
    for (std::string_view piece : pieces) joined += piece;
    return Value::trustedString(joined);
  }
  std::u16string joined;
  for (std::string_view piece : pieces) joined += toUtf16(piece);
  return Value::string(std::u16string_view(joined));
}

}  // namespace

// Where the choices are the implementer's, a user's likely meaning wins:
// a missing ascending flag means ascending; a column index must be a number
// (read as a whole number, a fraction cut off) that names a column of every
// row, else the sort fails ("List item is not a number." for one that is not
// a number, "Index is out of range." for one that names no position, such
// as a negative one or NaN, or a row too short for it); and every row must
// be a list ("Command requires a list of lists."). Arguments other than the
// table that are not lists are read as lists of that one item, no value as
// the empty list.
Value TVQFord::subarraysIn_sortedByIndexes_ascending_sortTypes_error(const Value& table, const Value& columns,
                                                                     const Value& ascending, const Value& sortTypes,
                                                                     Error* error) {
  const List* rows = table.ifList();
  if (rows == nullptr) return fail(error, Message::kRequiresList);
  std::span<const Value> columnIndexes = itemsOf(columns);
  const std::size_t keyCount = columnIndexes.size();

  std::span<const Value> flags = itemsOf(ascending);
  for (const Value& flag : flags)
    if (!flag.isNumber()) return fail(error, Message::kItemNotANumber);

  std::span<const Value> types = itemsOf(sortTypes);
  const Value defaultType = Value::string("compare:");
  if (types.empty()) types = std::span<const Value>(&defaultType, 1);

  std::vector<SortKey> keys;
  keys.reserve(keyCount);
  std::size_t widest = 0;
  for (std::size_t i = 0; i < keyCount; ++i) {
    auto index = columnIndexes[i].ifNumber();
    if (!index) return fail(error, Message::kItemNotANumber);
    std::optional<std::uint64_t> column = lists::positionOf(*index);
    if (!column) return fail(error, Message::kIndexOutOfRange);
    bool up = flags.empty() ? true : flags[std::min(i, flags.size() - 1)].ifNumber()->boolValue();
    auto name = types[std::min(i, types.size() - 1)].ifString();
    keys.emplace_back(static_cast<std::size_t>(*column), up, name ? comparisonNamed(*name) : Comparison::kCompare);
    widest = std::max(widest, static_cast<std::size_t>(*column) + 1);
  }

  // One pass over the rows checks them, reads every key's item and gains
  // each row's reference, in table order, where memory is read in sequence.
  // The sorted result then only moves the handles, and no row is touched
  // out of order.
  const std::size_t rowCount = rows->size();
  const bool sorting = rowCount > 1 && keyCount > 0;
  if (sorting) {
    const List* firstRow = (*rows)[0].ifList();
    if (firstRow != nullptr && firstRow->size() >= widest)
      for (SortKey& key : keys) key.begin(rowCount, *firstRow);
  }
  std::vector<Value> held;
  held.reserve(rowCount);
  for (std::size_t i = 0; i < rowCount; ++i) {
    const Value& row = (*rows)[i];
    const List* items = row.ifList();
    if (items == nullptr) return fail(error, Message::kRequiresListOfLists);
    if (items->size() < widest) return fail(error, Message::kIndexOutOfRange);
    if (sorting)
      for (SortKey& key : keys) key.take(i, *items);
    held.push_back(row);
  }

  std::vector<std::size_t> order(rowCount);
  for (std::size_t i = 0; i < rowCount; ++i) order[i] = i;
  if (sorting) {
    // One collator per comparison style, opened only when a key needs it.
    std::optional<platform::Collator> collators[3];
    for (std::size_t k = keyCount; k-- > 0;) {
      SortKey& key = keys[k];
      const platform::Collator* collator = nullptr;
      if (isCollated(key.comparison())) {
        auto& slot = collators[static_cast<int>(key.comparison()) - static_cast<int>(Comparison::kLocalized)];
        if (!slot) slot.emplace(collationStyleOf(key.comparison()));
        collator = &*slot;
      }
      key.finish(collator);
      sortByKey(order, key);
      key.discardDecoration();
    }
  }

  constexpr std::size_t kAhead = 16;
  ListBuilder result(held.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + kAhead < order.size()) __builtin_prefetch(&held[order[i + kAhead]]);
    result.append(std::move(held[order[i]]));
  }
  return result.build();
}

Value TVQFord::arrayByMergingTextAtIndexes_inArray_inserting_error(const Value& indexes, const Value& list,
                                                                   const Value& inserting, Error* error) {
  const List* items = list.ifList();
  if (items == nullptr) return fail(error, Message::kRequiresList);
  std::span<const Value> positions = itemsOf(indexes);
  if (positions.size() != 2) return fail(error, Message::kInvalidMergeIndexes);
  auto firstIndex = positions[0].ifNumber();
  if (!firstIndex) return fail(error, Message::kMergeIndexesNotIntegers);
  auto secondIndex = positions[1].ifNumber();
  if (!secondIndex) return fail(error, Message::kMergeIndexesNotIntegers);

  // Read at 64 bits (a fraction cut off), so that an index beyond the 32-bit
  // range is out of range rather than wrapped round to a small one.
  const std::optional<std::uint64_t> firstPosition = lists::positionOf(*firstIndex);
  const std::optional<std::uint64_t> secondPosition = lists::positionOf(*secondIndex);
  if (!firstPosition || *firstPosition >= items->size() || !secondPosition || *secondPosition >= items->size() ||
      *firstPosition == *secondPosition)
    return fail(error, Message::kMergeIndexOutOfRange);
  const auto first = static_cast<std::size_t>(*firstPosition);
  const auto second = static_cast<std::size_t>(*secondPosition);
  const Value& firstItem = (*items)[first];
  const Value& secondItem = (*items)[second];
  auto firstText = firstItem.ifString();
  auto secondText = secondItem.ifString();
  if (!firstText || !secondText) return fail(error, Message::kMergeItemNotAString);

  Value merged;
  if (!firstText->empty() && !secondText->empty()) {
    std::string between = textFormOf(inserting);
    merged = concatenated({*firstText, between, *secondText});
  } else {
    // One text or none: it stands alone, as it is.
    merged = secondText->empty() ? firstItem : secondItem;
  }

  ListBuilder result(items->size() - 1);
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (i == second) continue;
    result.append(i == first ? merged : (*items)[i]);
  }
  return result.build();
}

namespace families {

std::span<const Operation> sortingMerging() {
  static constexpr Operation kOperations[] = {
      makeOperation<&TVQFord::subarraysIn_sortedByIndexes_ascending_sortTypes_error>(
          {.summary = "Sorts the rows of a table by several columns, each with its own direction and comparison.",
           .arguments =
               "table: a list of lists (the rows); every row must be a list that reaches every column index\n"
               "columns: list of column indexes, the most significant first: numbers, 0-based, a fraction cut "
               "toward zero; each must be a number and not negative\n"
               "ascending: list of flags, one per column index: numbers or booleans (0 and false mean descending, "
               "any other number ascending); the last flag serves the columns after it, no flag at all means "
               "ascending, and flags past the column count are ignored but still must be numbers\n"
               "sortTypes: list of comparison names for string items, one per column index, the last serving the "
               "columns after it, the empty list meaning \"compare:\": \"compare:\" (UTF-16 code units; also any "
               "other name and any item that is not a string), \"caseInsensitiveCompare:\" (after full Unicode case "
               "folding, \"straße\" = \"STRASSE\"), \"localizedCompare:\" (ICU collation in the user's locale), "
               "\"localizedCaseInsensitiveCompare:\" (the same, case and width ignored), "
               "\"localizedStandardCompare:\" (the file browser's order: case, accents and width ignored, runs of "
               "digits by value, \"file9\" before \"file10\"); numbers compare by value (1, 1.0 and true alike, NaN "
               "first), dates by time, URLs by text, whatever the name; in a column of mixed kinds the order is the "
               "null value, numbers, strings, dates, URLs, data, descriptors, index sets, lists, records",
           .result =
               "A new list of the table's rows in sorted order: by the first column's items, then, among rows that are "
               "the same there, by the next column's, and so on. The sort is stable: rows that every key finds the "
               "same (lists and records among themselves) keep their table order. For columns, ascending and "
               "sortTypes, no value counts as the empty list and any other value that is not a list as a list of that "
               "one item. The checks run in this order: the table, the flags, the column indexes, then the rows in "
               "table order.",
           .failures = failures(Message::kRequiresList, Message::kItemNotANumber, Message::kIndexOutOfRange,
                                Message::kRequiresListOfLists),
           .example = {R"([[["b",2],["a",3],["b",1]],[0,1],[true,false],[]])", R"([["a",3],["b",2],["b",1]])"}}),
      makeOperation<&TVQFord::arrayByMergingTextAtIndexes_inArray_inserting_error>(
          {.summary = "Joins two text items of a list into one, with a text between them, and drops the second.",
           .arguments =
               "indexes: a list of exactly two numbers, the first and the second position: 0-based, a fraction cut "
               "toward zero (true is 1), in either order, different, and both below the list's count\n"
               "list: the list (checked before the indexes); the items at both positions must be strings\n"
               "inserting: the text put between the two texts, used only when both are non-empty; a number goes in "
               "as its decimal text (true as 1), any other kind as nothing",
           .result =
               "A new list one item shorter: the item at the first index becomes the first text, the inserting text "
               "and the second text joined (only the non-empty one when the other is empty), and the item at the "
               "second index is removed, so the merged text moves one place forward when the second index is the lower "
               "one.",
           .failures =
               failures(Message::kRequiresList, Message::kInvalidMergeIndexes, Message::kMergeIndexesNotIntegers,
                        Message::kMergeIndexOutOfRange, Message::kMergeItemNotAString),
           .example = {R"([[1,3],["Ann","Bo","Cy","Di"],"-"])", R"(["Ann","Bo-Di","Cy"])"}}),
  };
  return kOperations;
}

}  // namespace families

}  // namespace quorlane
