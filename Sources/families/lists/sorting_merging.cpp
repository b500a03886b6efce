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
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/families.h"
#include "list_arguments.h"
#include "parallel_merge_sort.h"
#include "platform/collation.h"
#include "quorlane/TVQFord.h"
#include "row_sort.h"
#include "support/parallel.h"
#include "support/utf8.h"
#include "support/word_sort.h"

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
  // The first byte in which they differ, eight bytes at a time: texts of a
  // column often share long beginnings.
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t at = 0;
  for (; at + 8 <= common; at += 8) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    if (x != y) break;
  }
  while (at < common && a[at] == b[at]) ++at;
  if (at == common) return threeWay(a.size(), b.size());
  const char* pa = a.data() + at;
  const char* pb = b.data() + at;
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

// The first eight bytes of a text, as an order-preserving prefix in the
// texts' UTF-16 order: UTF-8 bytes below 0xED order as the code units do
// (see compareCodeUnits). From the first byte of 0xED up, the prefix holds
// 0xED and then zeros, so every text that reaches such a byte there ties
// with every other that does, and the full comparison decides.
std::uint64_t prefixOfText(std::string_view text) {
  std::uint64_t word = 0;
  std::size_t i = 0;
  for (; i < 8 && i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0xED) {
      word = word << 8 | 0xED;
      ++i;
      break;
    }
    word = word << 8 | byte;
  }
  if (i == 0) return 0;  // the empty text
  return i == 8 ? word : word << (8 * (8 - i));
}

std::uint64_t prefixOfBytes(std::string_view bytes) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) word = word << 8 | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0);
  return word;
}

// ---------------------------------------------------------------------------
// Stable sorting by 64-bit words

using Entry = WordEntry;

// A hash of a text for the tables below. Most texts of a column that
// repeats (cities, states, codes) are short: those are read as two words
// and mixed, a few instructions where std::hash took a fifth of interning
// a column of 1.8 million cities. Longer texts go to std::hash. The bits
// are mixed throughout, as the tables take the low ones and the shards of
// the parallel sort the high ones.
std::uint64_t textHash(std::string_view text) {
  if (text.size() > 16) return std::hash<std::string_view>()(text);
  std::uint64_t low = 0, high = 0;
  std::memcpy(&low, text.data(), std::min<std::size_t>(text.size(), 8));
  if (text.size() > 8) std::memcpy(&high, text.data() + 8, text.size() - 8);
  std::uint64_t h = (low ^ 0x9E3779B97F4A7C15u) * 0xBF58476D1CE4E5B9u;
  h ^= (high + text.size()) * 0x94D049BB133111EBu;
  h ^= h >> 31;
  h *= 0xD6E8FEB86659FD93u;
  return h ^ (h >> 32);
}

// Gives every distinct text an id, in the order first met.
class TextIds {
 public:
  std::uint32_t idOf(std::string_view text) { return idOf(text, textHash(text)); }
  std::uint32_t idOf(std::string_view text, std::uint64_t hash) {
    if ((texts_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      std::uint32_t slot = slots_[at];
      if (slot == 0) {
        texts_.push_back(text);
        hashes_.push_back(hash);
        slots_[at] = static_cast<std::uint32_t>(texts_.size());
        return slots_[at] - 1;
      }
      // Texts shared by many rows are often one string value: same bytes.
      if (hashes_[slot - 1] == hash && texts_[slot - 1].size() == text.size() &&
          (texts_[slot - 1].data() == text.data() || texts_[slot - 1] == text))
        return slot - 1;
    }
  }
  const std::vector<std::string_view>& texts() const { return texts_; }
  std::vector<std::string_view> takeTexts() { return std::move(texts_); }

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
// Work in ranges of rows

// How many ranges [0, n) is cut into: one on the serial path, else enough
// for every thread to take a few, none shorter than the plan's grain.
std::size_t rangeCount(std::size_t n, const lists::RowSortPlan& plan) {
  const std::size_t grain = std::max<std::size_t>(plan.grain, 1);
  if (plan.serial || plan.threads <= 1 || n <= grain) return 1;
  return std::min((n + grain - 1) / grain, plan.threads * 4);
}

// Calls work(range, first, last) for each of `ranges` ranges that cover
// [0, n), on the plan's threads.
template <typename Work>
void forEachRange(std::size_t n, std::size_t ranges, const lists::RowSortPlan& plan, const Work& work) {
  if (ranges <= 1) {
    work(std::size_t(0), std::size_t(0), n);
    return;
  }
  parallelFor(
      ranges, [&](std::size_t r) { work(r, r * n / ranges, (r + 1) * n / ranges); }, plan.threads);
}

template <typename Work>
void forRanges(std::size_t n, const lists::RowSortPlan& plan, const Work& work) {
  forEachRange(n, rangeCount(n, plan), plan,
               [&](std::size_t, std::size_t first, std::size_t last) { work(first, last); });
}

// The same for loops that do little for each row (copies, a word's
// complement): each thread's range is sixteen times larger, since on a busy
// machine every thread started is one more to wait for.
std::size_t cheapRangeCount(std::size_t n, const lists::RowSortPlan& plan) {
  lists::RowSortPlan coarse = plan;
  coarse.grain = plan.grain * 16;
  return rangeCount(n, coarse);
}

template <typename Work>
void forCheapRanges(std::size_t n, const lists::RowSortPlan& plan, const Work& work) {
  forEachRange(n, cheapRangeCount(n, plan), plan,
               [&](std::size_t, std::size_t first, std::size_t last) { work(first, last); });
}

// The sorted runs of the merge sort: one a thread unless the plan asks for
// shorter ones; and the pieces that each merge is cut into, a few a thread.
std::size_t runLength(std::size_t n, const lists::RowSortPlan& plan) {
  if (plan.runRows > 0) return plan.runRows;
  const std::size_t threads = std::max<std::size_t>(plan.threads, 1);
  return std::max((n + threads - 1) / threads, plan.grain);
}

std::size_t pieceLength(std::size_t n, const lists::RowSortPlan& plan) {
  const std::size_t pieces = std::max<std::size_t>(plan.threads, 1) * 4;
  return std::max((n + pieces - 1) / pieces, plan.grain);
}

// ---------------------------------------------------------------------------
// One sort key, decorated once for every row

// An array of a key's items, one a row, whose items start unset: the pass
// that reads the rows sets each, on every thread, and so takes the fresh
// pages' faults side by side. (std::vector sets every item first on one
// thread: for 1.8M rows and two keys, 50 ms of the 15-thread sort.)
template <typename T>
class RowArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  RowArray() = default;
  explicit RowArray(std::size_t size) : items_(allocate(size)), size_(size) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return items_.get()[i]; }
  const T& operator[](std::size_t i) const { return items_.get()[i]; }

 private:
  struct Free {
    void operator()(T* items) const { std::free(items); }
  };
  // The item's size; items may be pointers (a key's items are).
  static constexpr std::size_t kItemBytes = sizeof(T);  // NOLINT(bugprone-sizeof-expression)

  static T* allocate(std::size_t size) {
    if (size == 0) return nullptr;
    if (size > std::numeric_limits<std::size_t>::max() / kItemBytes) throw std::bad_alloc();
    void* memory = std::malloc(size * kItemBytes);
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }

  std::unique_ptr<T, Free> items_;
  std::size_t size_ = 0;
};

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
    items_ = RowArray<const Value*>(rowCount);
    ranks_ = RowArray<std::uint8_t>(rowCount);
    words_ = RowArray<std::uint64_t>(rowCount);
    // Columns of numbers or of texts are the common case; guessed from the
    // first row, their items are copied out in the same pass.
    firstRank_ = rankOf(firstRow[column_]);
    if (firstRank_ == kindRank(Kind::kNumber)) numbers_ = RowArray<Number>(rowCount);
    if (firstRank_ == kindRank(Kind::kString)) texts_ = RowArray<std::string_view>(rowCount);
  }

  // Rows may be taken on several threads at once, each row once; whether
  // the item was of the first row's kind is the caller's to gather (see
  // `noteMixedKinds`).
  bool take(std::size_t i, const List& row) {
    const Value& item = row[column_];
    items_[i] = &item;
    ranks_[i] = rankOf(item);
    if (!numbers_.empty()) {
      auto number = item.ifNumber();
      numbers_[i] = number ? *number : Number::fromSigned(0);
    } else if (!texts_.empty()) {
      auto text = item.ifString();
      texts_[i] = text ? *text : std::string_view();
    }
    return ranks_[i] == firstRank_;
  }
  void noteMixedKinds() { oneKind_ = false; }

  void finish(const platform::Collator* collator, const lists::RowSortPlan& plan) {
    const std::size_t n = items_.size();
    if (n == 0) return;
    const bool oneKind = oneKind_;
    const bool textsOnly = oneKind && ranks_[0] == kindRank(Kind::kString) && n < kMaxInterned;

    // Case-insensitive keys fold texts; localized ones take their collation
    // keys. Without a collator, texts compare as "compare:" does. The
    // parallel sort folds each distinct text of a column of texts once
    // (decorateDistinctTexts); otherwise every row's text is.
    useTextKeys_ = comparison_ == Comparison::kCaseInsensitive ||
                   (isCollated(comparison_) && collator != nullptr && collator->valid());
    if (useTextKeys_ && (plan.serial || !textsOnly)) {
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
      decorateNumbers(plan);
    } else if (textsOnly) {
      if (plan.serial) {
        decorateTexts();
      } else {
        decorateDistinctTexts(collator, plan);
      }
    } else if (oneKind && ranks_[0] == kindRank(Kind::kDate)) {
      forCheapRanges(n, plan, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) words_[i] = orderedBits(items_[i]->ifDate()->absoluteTime);
      });
      exact_ = true;
    } else {
      forRanges(n, plan, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
          std::uint64_t payload = payloadOf(i);
          words_[i] = oneKind ? payload : (std::uint64_t(ranks_[i]) << 56 | payload >> 8);
        }
      });
      // Only null values: all the same.
      exact_ = oneKind && ranks_[0] == kindRank(Kind::kNull);
    }
    if (!ascending_) {
      forCheapRanges(n, plan, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) words_[i] = ~words_[i];
      });
    }
    // An exact key orders by its words alone: what else it holds is freed.
    if (exact_ && !plan.serial) {
      items_ = {};
      ranks_ = {};
      numbers_ = {};
      texts_ = {};
      std::string().swap(textKeys_);
      std::vector<std::size_t>().swap(textKeyStarts_);
    }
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
    if (mostlyDistinct()) return decorateEachText();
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

  // Whether the column's first rows hold mostly texts of their own (codes,
  // ids): then giving each distinct text an id only adds a table as large
  // as the column.
  bool mostlyDistinct() const {
    constexpr std::size_t kSample = 4096;
    const std::size_t sampled = std::min(items_.size(), kSample);
    TextIds ids;
    for (std::size_t i = 0; i < sampled; ++i) ids.idOf(comparedText(i));
    return sampled >= kSample && ids.texts().size() * 4 > sampled * 3;
  }

  // The same ranks as decorateTexts, from the rows' texts sorted as they
  // are: a text's rank is the number of distinct texts before it.
  void decorateEachText() {
    const std::size_t n = items_.size();
    std::vector<Entry> entries(n);
    for (std::size_t i = 0; i < n; ++i) entries[i] = {prefixOfCompared(comparedText(i)), i};
    sortByWord(entries);
    auto before = [&](const Entry& a, const Entry& b) {
      return compareTexts(comparedText(a.row), comparedText(b.row)) < 0;
    };
    std::uint64_t rank = 0;
    for (std::size_t start = 0; start < n;) {
      std::size_t end = start + 1;
      while (end < n && entries[end].word == entries[start].word) ++end;
      if (end - start > 1) std::sort(entries.begin() + start, entries.begin() + end, before);
      for (std::size_t k = start; k < end; ++k) {
        if (k > start && compareTexts(comparedText(entries[k - 1].row), comparedText(entries[k].row)) != 0) ++rank;
        words_[entries[k].row] = rank;
      }
      ++rank;
      start = end;
    }
    exact_ = true;
  }

  // The same ranks as decorateTexts, on several threads. Rows are hashed in
  // ranges and dealt into shards by the top bits of their hashes; each shard
  // gives its own distinct texts ids. Only the distinct texts are then
  // folded or collated (once each) and sorted, with a merge sort over runs;
  // texts that compare the same share a rank.
  void decorateDistinctTexts(const platform::Collator* collator, const lists::RowSortPlan& plan) {
    const std::size_t n = items_.size();
    std::vector<std::uint64_t> hashes(n);
    forRanges(n, plan, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) hashes[i] = textHash(texts_[i]);
    });
    const int shardBits = plan.threads <= 1 ? 0 : std::min(8, static_cast<int>(std::bit_width(plan.threads * 2 - 1)));
    const std::size_t shards = std::size_t(1) << shardBits;
    auto shardOf = [shardBits](std::uint64_t hash) -> std::size_t {
      return shardBits == 0 ? 0 : static_cast<std::size_t>(hash >> (64 - shardBits));
    };

    // Deal the rows into shards, each shard's rows in table order.
    const std::size_t ranges = rangeCount(n, plan);
    std::vector<std::size_t> next(ranges * shards, 0);
    forEachRange(n, ranges, plan, [&](std::size_t r, std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) ++next[r * shards + shardOf(hashes[i])];
    });
    std::vector<std::size_t> shardStart(shards + 1, 0);
    std::size_t dealt = 0;
    for (std::size_t s = 0; s < shards; ++s) {
      shardStart[s] = dealt;
      for (std::size_t r = 0; r < ranges; ++r) dealt += std::exchange(next[r * shards + s], dealt);
    }
    shardStart[shards] = dealt;
    std::vector<std::uint32_t> rowsByShard(n);
    forEachRange(n, ranges, plan, [&](std::size_t r, std::size_t first, std::size_t last) {
      std::size_t* at = next.data() + r * shards;
      for (std::size_t i = first; i < last; ++i) rowsByShard[at[shardOf(hashes[i])]++] = static_cast<std::uint32_t>(i);
    });

    std::vector<std::uint32_t> idOfRow(n);
    std::vector<std::vector<std::string_view>> shardTexts(shards);
    parallelFor(
        shards,
        [&](std::size_t s) {
          TextIds ids;
          for (std::size_t k = shardStart[s]; k < shardStart[s + 1]; ++k) {
            const std::uint32_t i = rowsByShard[k];
            idOfRow[i] = ids.idOf(texts_[i], hashes[i]);
          }
          shardTexts[s] = ids.takeTexts();
        },
        plan.threads);
    std::vector<std::uint32_t>().swap(rowsByShard);
    std::vector<std::size_t> firstId(shards + 1, 0);
    for (std::size_t s = 0; s < shards; ++s) firstId[s + 1] = firstId[s] + shardTexts[s].size();
    const std::size_t distinct = firstId[shards];
    std::vector<std::string_view> texts(distinct);
    parallelFor(
        shards,
        [&](std::size_t s) {
          std::copy(shardTexts[s].begin(), shardTexts[s].end(),
                    texts.begin() + static_cast<std::ptrdiff_t>(firstId[s]));
          std::vector<std::string_view>().swap(shardTexts[s]);
        },
        plan.threads);
    forCheapRanges(n, plan, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) idOfRow[i] += static_cast<std::uint32_t>(firstId[shardOf(hashes[i])]);
    });
    std::vector<std::uint64_t>().swap(hashes);

    // The form that the comparison orders, once per distinct text.
    std::vector<std::string> keyed;
    std::vector<std::string_view> compared;
    if (useTextKeys_) {
      keyed.resize(distinct);
      compared.resize(distinct);
      forRanges(distinct, plan, [&](std::size_t first, std::size_t last) {
        for (std::size_t id = first; id < last; ++id) {
          if (comparison_ == Comparison::kCaseInsensitive) {
            std::u16string folded = platform::foldCase(toUtf16(texts[id]));
            keyed[id].assign(reinterpret_cast<const char*>(folded.data()), folded.size() * sizeof(char16_t));
          } else {
            collator->appendSortKey(toUtf16(texts[id]), keyed[id]);
          }
          compared[id] = keyed[id];
        }
      });
    } else {
      compared.swap(texts);
    }

    // A text without a byte from 0xED up orders by its bytes against any
    // other such text (see compareCodeUnits): such pairs compare with
    // memcmp.
    std::vector<std::uint8_t> plain(distinct, 0);
    std::vector<Entry> entries(distinct);
    forRanges(distinct, plan, [&](std::size_t first, std::size_t last) {
      for (std::size_t id = first; id < last; ++id) {
        entries[id] = {prefixOfCompared(compared[id]), id};
        if (!useTextKeys_)
          plain[id] = std::none_of(compared[id].begin(), compared[id].end(),
                                   [](char c) { return static_cast<unsigned char>(c) >= 0xED; });
      }
    });
    auto before = [&](const Entry& a, const Entry& b) {
      if (a.word != b.word) return a.word < b.word;
      if (plain[a.row] != 0 && plain[b.row] != 0) return compared[a.row] < compared[b.row];
      return compareTexts(compared[a.row], compared[b.row]) < 0;
    };
    auto sortRun = [&](Entry* first, Entry* last) {
      std::vector<Entry> run(first, last);
      sortByWord(run);
      for (std::size_t start = 0; start < run.size();) {
        std::size_t end = start + 1;
        while (end < run.size() && run[end].word == run[start].word) ++end;
        if (end - start > 1) std::sort(run.begin() + start, run.begin() + end, before);
        start = end;
      }
      std::copy(run.begin(), run.end(), first);
    };
    lists::parallelStableSort(entries, before, sortRun, plan.threads, runLength(distinct, plan),
                              pieceLength(distinct, plan));
    // Whether each text in sorted order starts a new rank, found in ranges;
    // the ranks are then counted off in one pass.
    std::vector<std::uint8_t> startsRank(distinct, 0);
    forRanges(distinct, plan, [&](std::size_t first, std::size_t last) {
      for (std::size_t at = std::max<std::size_t>(first, 1); at < last; ++at)
        startsRank[at] = before(entries[at - 1], entries[at]) ? 1 : 0;
    });
    std::vector<std::uint32_t> rankOfId(distinct);
    std::uint32_t rank = 0;
    for (std::size_t at = 0; at < distinct; ++at) {
      rank += startsRank[at];
      rankOfId[entries[at].row] = rank;
    }
    forRanges(n, plan, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) words_[i] = rankOfId[idOfRow[i]];
    });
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
  void decorateNumbers(const lists::RowSortPlan& plan) {
    const std::size_t n = items_.size();
    const RowArray<Number>& numbers = numbers_;
    struct Forms {
      bool allSigned = true, allUnsigned = true, anyReal = false, integersFitDouble = true;
    };
    const std::size_t ranges = cheapRangeCount(n, plan);
    std::vector<Forms> formsOfRange(ranges);
    forEachRange(n, ranges, plan, [&](std::size_t r, std::size_t first, std::size_t last) {
      Forms forms;
      for (std::size_t i = first; i < last; ++i) {
        const Number& number = numbers[i];
        switch (number.kind()) {
          case NumberKind::kReal: forms.anyReal = true; break;
          case NumberKind::kUnsigned:
            if (number.unsignedPayload() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
              forms.allSigned = false;
            if (number.unsignedPayload() > (std::uint64_t(1) << 53)) forms.integersFitDouble = false;
            break;
          default:
            if (number.signedPayload() < 0) forms.allUnsigned = false;
            if (number.signedPayload() > (std::int64_t(1) << 53) || number.signedPayload() < -(std::int64_t(1) << 53))
              forms.integersFitDouble = false;
            break;
        }
      }
      formsOfRange[r] = forms;
    });
    Forms all;
    for (const Forms& forms : formsOfRange) {
      all.allSigned = all.allSigned && forms.allSigned;
      all.allUnsigned = all.allUnsigned && forms.allUnsigned;
      all.anyReal = all.anyReal || forms.anyReal;
      all.integersFitDouble = all.integersFitDouble && forms.integersFitDouble;
    }
    // Negative and very large integers together: doubles keep the order but
    // not every difference.
    const bool asDoubles = all.anyReal || (!all.allSigned && !all.allUnsigned);
    exact_ = all.anyReal ? all.integersFitDouble : !asDoubles;
    forCheapRanges(n, plan, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) {
        const Number& number = numbers[i];
        if (asDoubles) {
          words_[i] = orderedBits(number.doubleValue());
        } else if (all.allSigned) {
          words_[i] = std::uint64_t(number.integerValue()) ^ 0x8000000000000000u;
        } else {
          words_[i] = number.unsignedIntegerValue();  // all unsigned or non-negative
        }
      }
    });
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
  RowArray<const Value*> items_;
  RowArray<std::uint8_t> ranks_;
  RowArray<std::uint64_t> words_;
  // Copies of the items of a column of numbers, or views of its texts.
  RowArray<Number> numbers_;
  RowArray<std::string_view> texts_;
  // Folded texts (UTF-16) or collation keys of the string items, row by row.
  std::string textKeys_;
  std::vector<std::size_t> textKeyStarts_;
};

// Sorts entries stably by their words and, where `tieKey` is given, rows
// of equal words by its full comparison.
void sortEntries(std::vector<Entry>& entries, const SortKey* tieKey) {
  sortByWord(entries);
  if (tieKey == nullptr) return;
  const std::size_t n = entries.size();
  auto before = [tieKey](const Entry& a, const Entry& b) { return tieKey->compare(a.row, b.row) < 0; };
  for (std::size_t start = 0; start < n;) {
    std::size_t end = start + 1;
    while (end < n && entries[end].word == entries[start].word) ++end;
    if (end - start > 1 && !std::is_sorted(entries.begin() + start, entries.begin() + end, before))
      std::stable_sort(entries.begin() + start, entries.begin() + end, before);
    start = end;
  }
}

// Reorders `order` (row numbers) stably by one key.
void sortByKey(std::vector<std::size_t>& order, const SortKey& key) {
  const std::size_t n = order.size();
  std::vector<Entry> entries(n);
  for (std::size_t i = 0; i < n; ++i) entries[i] = {key.word(order[i]), order[i]};
  sortEntries(entries, key.exact() ? nullptr : &key);
  for (std::size_t i = 0; i < n; ++i) order[i] = entries[i].row;
}

// The leading keys folded into one word per row: as many exact keys from
// the first as fit 64 bits together, each as its word's offset from the
// key's least word, the more significant keys in the higher bits. When the
// first key is not exact it leads alone.
struct LeadingWords {
  std::vector<std::uint64_t> words;
  std::size_t keys = 1;  // how many keys they stand for
  bool exact = true;
};

LeadingWords leadingWords(const std::vector<SortKey>& keys, std::size_t n, const lists::RowSortPlan& plan) {
  LeadingWords lead;
  lead.words.resize(n);
  struct Span {
    std::uint64_t least, most;
  };
  std::vector<Span> spans;
  int bits = 0;
  const std::size_t ranges = cheapRangeCount(n, plan);
  for (const SortKey& key : keys) {
    if (!key.exact()) break;
    std::vector<Span> ofRange(ranges);
    forEachRange(n, ranges, plan, [&](std::size_t r, std::size_t first, std::size_t last) {
      Span span{~std::uint64_t(0), 0};
      for (std::size_t i = first; i < last; ++i) {
        span.least = std::min(span.least, key.word(i));
        span.most = std::max(span.most, key.word(i));
      }
      ofRange[r] = span;
    });
    Span span{~std::uint64_t(0), 0};
    for (const Span& part : ofRange) span = {std::min(span.least, part.least), std::max(span.most, part.most)};
    const int width = static_cast<int>(std::bit_width(span.most - span.least));
    if (bits + width > 64) break;
    bits += width;
    spans.push_back(span);
  }
  if (spans.size() < 2) {
    lead.exact = keys[0].exact();
    forCheapRanges(n, plan, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) lead.words[i] = keys[0].word(i);
    });
    return lead;
  }
  lead.keys = spans.size();
  forCheapRanges(n, plan, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      std::uint64_t word = 0;
      for (std::size_t k = 0; k < spans.size(); ++k) {
        const std::uint64_t offset = keys[k].word(i) - spans[k].least;
        const int width = static_cast<int>(std::bit_width(spans[k].most - spans[k].least));
        word = (width == 64 ? 0 : word << width) | offset;
      }
      lead.words[i] = word;
    }
  });
  return lead;
}

// The serial sort: each key, from the least significant, as a stable sort
// of the order the later keys left.
std::vector<std::size_t> serialRowOrder(std::size_t n, std::vector<SortKey>& keys,
                                        const std::function<const platform::Collator*(Comparison)>& collatorFor,
                                        const lists::RowSortPlan& plan) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  for (std::size_t k = keys.size(); k-- > 0;) {
    SortKey& key = keys[k];
    key.finish(collatorFor(key.comparison()), plan);
    sortByKey(order, key);
    key.discardDecoration();
  }
  return order;
}

// The parallel sort: every key decorated on all threads, the leading keys
// folded into one word, then a merge sort whose runs each sort by the
// serial algorithm. Ties in the merges take the left run, so the order is
// the serial one.
std::vector<std::size_t> parallelRowOrder(std::size_t n, std::vector<SortKey>& keys,
                                          const std::function<const platform::Collator*(Comparison)>& collatorFor,
                                          const lists::RowSortPlan& plan) {
  for (SortKey& key : keys) key.finish(collatorFor(key.comparison()), plan);
  const LeadingWords lead = leadingWords(keys, n, plan);
  const SortKey* leadTie = lead.exact ? nullptr : &keys[0];

  std::vector<Entry> entries(n);
  forCheapRanges(n, plan, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) entries[i] = {lead.words[i], i};
  });
  auto before = [&](const Entry& a, const Entry& b) {
    if (a.word != b.word) return a.word < b.word;
    if (leadTie != nullptr) {
      const int order = leadTie->compare(a.row, b.row);
      if (order != 0) return order < 0;
    }
    for (std::size_t k = lead.keys; k < keys.size(); ++k) {
      const SortKey& key = keys[k];
      const std::uint64_t x = key.word(a.row), y = key.word(b.row);
      if (x != y) return x < y;
      if (!key.exact()) {
        const int order = key.compare(a.row, b.row);
        if (order != 0) return order < 0;
      }
    }
    return false;
  };
  auto sortRun = [&](Entry* first, Entry* last) {
    std::vector<std::size_t> order(static_cast<std::size_t>(last - first));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = first[i].row;
    for (std::size_t k = keys.size(); k-- > lead.keys;) sortByKey(order, keys[k]);
    std::vector<Entry> run(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) run[i] = {lead.words[order[i]], order[i]};
    sortEntries(run, leadTie);
    std::copy(run.begin(), run.end(), first);
  };
  lists::parallelStableSort(entries, before, sortRun, plan.threads, runLength(n, plan), pieceLength(n, plan));

  std::vector<std::size_t> order(n);
  forCheapRanges(n, plan, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) order[i] = entries[i].row;
  });
  return order;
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
namespace lists {

Value sortRows(const Value& table, const Value& columns, const Value& ascending, const Value& sortTypes, Error* error,
               const RowSortPlan& plan) {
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
  // each row's reference, in table order, where memory is read in sequence
  // (on the parallel path, in ranges on every thread). The sorted result
  // then only moves the handles, and no row is touched out of order.
  const std::size_t rowCount = rows->size();
  bool sorting = rowCount > 1 && keyCount > 0;
  if (sorting) {
    // A bad first row fails the sort below; until then no key is sized, and
    // none takes an item.
    const List* firstRow = (*rows)[0].ifList();
    sorting = firstRow != nullptr && firstRow->size() >= widest;
    if (sorting)
      for (SortKey& key : keys) key.begin(rowCount, *firstRow);
  }
  std::vector<Value> held(rowCount);
  const std::size_t ranges = rangeCount(rowCount, plan);
  // Per range: the first row that fails, and which keys met a second kind.
  std::vector<std::size_t> firstFailing(ranges, rowCount);
  std::vector<std::uint8_t> mixed(ranges * keyCount, 0);
  forEachRange(rowCount, ranges, plan, [&](std::size_t r, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      const Value& row = (*rows)[i];
      const List* items = row.ifList();
      if (items == nullptr || items->size() < widest) {
        firstFailing[r] = i;
        return;
      }
      if (sorting)
        for (std::size_t k = 0; k < keyCount; ++k)
          if (!keys[k].take(i, *items)) mixed[r * keyCount + k] = 1;
      held[i] = row;
    }
  });
  const std::size_t failing = *std::min_element(firstFailing.begin(), firstFailing.end());
  if (failing < rowCount) {
    const Value& row = (*rows)[failing];
    return fail(error, row.isList() ? Message::kIndexOutOfRange : Message::kRequiresListOfLists);
  }

  std::vector<std::size_t> order;
  if (sorting) {
    for (std::size_t r = 0; r < ranges; ++r)
      for (std::size_t k = 0; k < keyCount; ++k)
        if (mixed[r * keyCount + k] != 0) keys[k].noteMixedKinds();
    // One collator per comparison style, opened only when a key needs it.
    // A collator is only read while sorting, so threads may share it.
    std::optional<platform::Collator> collators[3];
    for (const SortKey& key : keys) {
      if (!isCollated(key.comparison())) continue;
      auto& slot = collators[static_cast<int>(key.comparison()) - static_cast<int>(Comparison::kLocalized)];
      if (!slot) slot.emplace(collationStyleOf(key.comparison()));
    }
    auto collatorFor = [&collators](Comparison comparison) -> const platform::Collator* {
      if (!isCollated(comparison)) return nullptr;
      return &*collators[static_cast<int>(comparison) - static_cast<int>(Comparison::kLocalized)];
    };
    order = plan.serial ? serialRowOrder(rowCount, keys, collatorFor, plan)
                        : parallelRowOrder(rowCount, keys, collatorFor, plan);
    std::vector<SortKey>().swap(keys);
  } else {
    order.resize(rowCount);
    for (std::size_t i = 0; i < rowCount; ++i) order[i] = i;
  }

  constexpr std::size_t kAhead = 16;
  ListBuilder result(held.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + kAhead < order.size()) __builtin_prefetch(&held[order[i + kAhead]]);
    result.append(std::move(held[order[i]]));
  }
  return result.build();
}

RowSortPlan rowSortPlanFor(std::size_t rows) {
  RowSortPlan plan;
  // A thread for every grain of rows at most: each parallel pass starts its
  // threads afresh, and a thread with little to do costs more than it saves.
  plan.threads = std::min(workerThreadCount(), std::max<std::size_t>(rows / plan.grain, 1));
  plan.serial = rows < kParallelSortFromRows || plan.threads <= 1;
  return plan;
}

}  // namespace lists

Value TVQFord::subarraysIn_sortedByIndexes_ascending_sortTypes_error(const Value& table, const Value& columns,
                                                                     const Value& ascending, const Value& sortTypes,
                                                                     Error* error) {
  const List* rows = table.ifList();
  return lists::sortRows(table, columns, ascending, sortTypes, error,
                         lists::rowSortPlanFor(rows == nullptr ? 0 : rows->size()));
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
