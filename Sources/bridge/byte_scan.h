// Scanning UTF-8 text for the few bytes that a reader acts on.
#ifndef QUORLANE_BRIDGE_BYTE_SCAN_H
#define QUORLANE_BRIDGE_BYTE_SCAN_H

#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlane::scan {

using Byte = unsigned char;

// Finds the bytes that a table of byte classes marks (a class other than 0),
// sixteen bytes at a time. Readers mark a few control characters (line
// breaks, say) and a handful of other bytes (a quote, a separator, the lead
// bytes of the few characters beyond ASCII that matter), so the sift lets
// through one range of control characters and up to four other bytes; where
// more bytes above ASCII are marked, it lets through every byte above ASCII.
// Only the bytes that pass are looked up in the table. Text beyond ASCII
// that the table does not mark (accented letters, say) passes at full speed.
class ByteSift {
 public:
  explicit ByteSift(const std::array<Byte, 256>& table) : table_(table) {
    int low = -1, high = -1;
    for (int c = 0; c < 0x20; ++c) {
      if (table[c] == 0) continue;
      if (low < 0) low = c;
      high = c;
    }
    auto inRange = [&](int c) { return low >= 0 && c >= low && c <= high; };
    int count = 0;
    bool asciiLeft = false;
    for (int c = 0; c < 0x80; ++c) {
      if (table[c] == 0 || inRange(c)) continue;
      if (count < kExact)
        exact_[count++] = static_cast<Byte>(c);
      else
        asciiLeft = true;
    }
    int highMarked = 0;
    for (int c = 0x80; c < 0x100; ++c) highMarked += table[c] != 0;
    if (highMarked > kExact - count) {
      highBytes_ = true;
    } else {
      for (int c = 0x80; c < 0x100; ++c)
        if (table[c] != 0) exact_[count++] = static_cast<Byte>(c);
    }
    scalarOnly_ = asciiLeft;
    empty_ = low < 0 && count == 0 && !highBytes_;
    // Spare places repeat a byte that passes anyway.
    const Byte filler = low >= 0 ? static_cast<Byte>(low) : count > 0 ? exact_[0] : Byte{0x80};
    for (int i = count; i < kExact; ++i) exact_[i] = filler;
    rangeFirst_ = low >= 0 ? static_cast<Byte>(low) : filler;
    rangeWidth_ = low >= 0 ? static_cast<Byte>(high - low) : Byte{0};
  }

  // The first marked byte at or after `p`, or `end`.
  const Byte* find(const Byte* p, const Byte* end) const {
    if (empty_) return end;
#if defined(__SSE2__)
    if (!scalarOnly_) {
      const __m128i first = _mm_set1_epi8(static_cast<char>(rangeFirst_));
      const __m128i width = _mm_set1_epi8(static_cast<char>(rangeWidth_));
      const __m128i e0 = _mm_set1_epi8(static_cast<char>(exact_[0]));
      const __m128i e1 = _mm_set1_epi8(static_cast<char>(exact_[1]));
      const __m128i e2 = _mm_set1_epi8(static_cast<char>(exact_[2]));
      const __m128i e3 = _mm_set1_epi8(static_cast<char>(exact_[3]));
      const __m128i highBit = _mm_set1_epi8(static_cast<char>(highBytes_ ? 0x80 : 0));
      while (end - p >= 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i shifted = _mm_sub_epi8(chunk, first);
        __m128i ranged = _mm_cmpeq_epi8(_mm_min_epu8(shifted, width), shifted);
        __m128i exact = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, e0), _mm_cmpeq_epi8(chunk, e1)),
                                     _mm_or_si128(_mm_cmpeq_epi8(chunk, e2), _mm_cmpeq_epi8(chunk, e3)));
        __m128i passed = _mm_or_si128(_mm_or_si128(ranged, exact), _mm_and_si128(chunk, highBit));
        for (auto candidates = static_cast<unsigned>(_mm_movemask_epi8(passed)); candidates != 0;
             candidates &= candidates - 1) {
          const Byte* at = p + __builtin_ctz(candidates);
          if (table_[*at] != 0) return at;
        }
        p += 16;
      }
    }
#endif
    while (p < end && table_[*p] == 0) ++p;
    return p;
  }

 private:
  static constexpr int kExact = 4;
  std::array<Byte, 256> table_;
  std::array<Byte, kExact> exact_{};
  Byte rangeFirst_ = 0;
  Byte rangeWidth_ = 0;
  bool highBytes_ = false;
  bool scalarOnly_ = false;
  bool empty_ = false;
};

}  // namespace quorlane::scan

#endif
