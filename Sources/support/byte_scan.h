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
// A table that marks more ASCII bytes than that is scanned a byte at a time.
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
    std::array<Byte, kExact> exact{};
    int count = 0;
    bool asciiLeft = false;
    for (int c = 0; c < 0x80; ++c) {
      if (table[c] == 0 || inRange(c)) continue;
      if (count < kExact)
        exact[count++] = static_cast<Byte>(c);
      else
        asciiLeft = true;
    }
    int highMarked = 0;
    for (int c = 0x80; c < 0x100; ++c) highMarked += table[c] != 0;
    if (highMarked > kExact - count) {
      highBytes_ = true;
    } else {
      for (int c = 0x80; c < 0x100; ++c)
        if (table[c] != 0) exact[count++] = static_cast<Byte>(c);
    }
    scalarOnly_ = asciiLeft;
    empty_ = low < 0 && count == 0 && !highBytes_;
    // Without a range of controls, the first single byte serves as a range
    // of one byte, and one compare fewer is made.
    Byte rangeFirst = static_cast<Byte>(low), rangeWidth = static_cast<Byte>(high - low);
    int first = 0;
    if (low < 0) {
      rangeFirst = count > 0 ? exact[0] : Byte{0x80};
      rangeWidth = 0;
      first = count > 0 ? 1 : 0;
    }
    exactUsed_ = count - first;
#if defined(__SSE2__)
    // Made once here, since readers call `find` once a field.
    first_ = _mm_set1_epi8(static_cast<char>(rangeFirst));
    width_ = _mm_set1_epi8(static_cast<char>(rangeWidth));
    for (int i = 0; i < exactUsed_; ++i) exactBytes_[i] = _mm_set1_epi8(static_cast<char>(exact[first + i]));
#endif
  }

  // The class that the table gives the byte.
  Byte classOf(Byte b) const { return table_[b]; }

  // The first marked byte at or after `p`, or `end`.
  [[gnu::always_inline]] const Byte* find(const Byte* p, const Byte* end) const {
    if (empty_) return end;
#if defined(__SSE2__)
    if (!scalarOnly_) {
      // Only the compares that the table needs are made.
      switch (exactUsed_ + (highBytes_ ? kExact + 1 : 0)) {
        case 0: p = sift<0, false>(p, end); break;
        case 1: p = sift<1, false>(p, end); break;
        case 2: p = sift<2, false>(p, end); break;
        case 3: p = sift<3, false>(p, end); break;
        case 4: p = sift<4, false>(p, end); break;
        case 5: p = sift<0, true>(p, end); break;
        case 6: p = sift<1, true>(p, end); break;
        case 7: p = sift<2, true>(p, end); break;
        case 8: p = sift<3, true>(p, end); break;
        default: p = sift<4, true>(p, end); break;
      }
    }
#endif
    while (p < end && table_[*p] == 0) ++p;
    return p;
  }

 private:
  static constexpr int kExact = 4;

#if defined(__SSE2__)
  // Sifts sixteen bytes at a time while sixteen are left: the first marked
  // byte, or the first of the last fewer than sixteen (which `find` scans).
  template <int kExactUsed, bool kHighBytes>
  [[gnu::always_inline]] const Byte* sift(const Byte* p, const Byte* end) const {
    const __m128i first = first_, width = width_;
    while (end - p >= 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i shifted = _mm_sub_epi8(chunk, first);
      __m128i passed = _mm_cmpeq_epi8(_mm_min_epu8(shifted, width), shifted);
      for (int i = 0; i < kExactUsed; ++i) passed = _mm_or_si128(passed, _mm_cmpeq_epi8(chunk, exactBytes_[i]));
      if constexpr (kHighBytes) passed = _mm_or_si128(passed, chunk);  // the top bit is all that counts
      for (auto candidates = static_cast<unsigned>(_mm_movemask_epi8(passed)); candidates != 0;
           candidates &= candidates - 1) {
        const Byte* at = p + __builtin_ctz(candidates);
        if (table_[*at] != 0) return at;
      }
      p += 16;
    }
    return p;
  }
#endif

  std::array<Byte, 256> table_;
  bool highBytes_ = false;
  bool scalarOnly_ = false;
  bool empty_ = false;
  int exactUsed_ = 0;
#if defined(__SSE2__)
  __m128i first_, width_;
  __m128i exactBytes_[kExact];
#endif
};

}  // namespace quorlane::scan

#endif
