// Scanning UTF-8 text for the few bytes that a reader acts on.
#ifndef QUORLANE_BRIDGE_BYTE_SCAN_H
#define QUORLANE_BRIDGE_BYTE_SCAN_H

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlane::scan {

using Byte = unsigned char;

// The first byte at or after `p` that `table` gives a class other than 0, or
// `end`. Only control characters below `controlsBelow`, bytes above ASCII and
// the two `extra` bytes can have one, so sixteen bytes at a time are sifted
// for those and only the few that pass are looked up.
inline const Byte* findClassed(const Byte* p, const Byte* end, const std::array<Byte, 256>& table, Byte extra1,
                               Byte extra2, Byte controlsBelow = 0x0E) {
#if defined(__SSE2__)
  const __m128i controls = _mm_set1_epi8(static_cast<char>(controlsBelow));  // signed: also every byte from 0x80
  const __m128i first = _mm_set1_epi8(static_cast<char>(extra1));
  const __m128i second = _mm_set1_epi8(static_cast<char>(extra2));
  while (end - p >= 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i extras = _mm_or_si128(_mm_cmpeq_epi8(chunk, first), _mm_cmpeq_epi8(chunk, second));
    unsigned candidates =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(chunk, controls), extras)));
    for (; candidates != 0; candidates &= candidates - 1) {
      const Byte* at = p + __builtin_ctz(candidates);
      if (table[*at] != 0) return at;
    }
    p += 16;
  }
#endif
  while (p < end && table[*p] == 0) ++p;
  return p;
}

}  // namespace quorlane::scan

#endif
