/*
 * Converts text between UTF-8 bytes and UTF-16 units, sizing the output first and then writing
 * through a raw pointer. The measured size must never be less than what is written: utf16Length
 * bounds one direction and utf8Size gives the exact size for the other. With SSE2, ASCII runs go
 * in blocks, and the rest takes the scalar path.
 */
#include "text/utf16_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlane {

namespace {

bool isLead(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isTrail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Bytes of UTF-8 for the unit at `i` (with the trail of a pair, when it
// follows), and how many units that takes.
std::size_t utf8Size(std::u16string_view text, std::size_t i, std::size_t& units) {
  char16_t c = text[i];
  units = 1;
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  // A lead with no trail after it, even at the very end, falls through to three bytes, as a lone
  // trail does. D83D DE00 takes both units and gives 4.
  if (isLead(c) && i + 1 < text.size() && isTrail(text[i + 1])) {
    units = 2;
    return 4;
  }
  return 3;
}

}  // namespace

std::u16string utf16Of(std::string_view text) {
  std::u16string out(utf16Length(text), u'\0');
  auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  char16_t* o = out.data();
  while (i < n) {
#if defined(__SSE2__)
    if (n - i >= 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      // Sixteen ASCII bytes were counted as sixteen units, so both stores stay inside `out`.
      if (_mm_movemask_epi8(chunk) == 0) {
        __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(chunk, zero));
        i += 16;
        o += 16;
        continue;
      }
    }
#endif
    unsigned char c = in[i];
    if (c < 0x80) {
      *o++ = c;
      ++i;
      continue;
    }
    if (c < 0xC0) {  // a stray continuation byte, which a checked string never holds
      ++i;
      continue;
    }
    // Never more units than `utf16Length` counted, even for a sequence that
    // the end cuts short.
    std::size_t extra = std::min<std::size_t>(c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1, n - i - 1);
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
    char32_t cp = c & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (in[i + k] & 0x3F);
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
  }
  // Ill-formed input can use fewer units than were counted: a lone F0 at the end counts as two but
  // writes one.
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

Value stringOfUtf16(std::u16string_view text) {
  std::size_t size = 0;
  // This pass steps through the units with the same utf8Size as the writing loop, so the two agree
  // on every length.
  for (std::size_t i = 0, units = 0; i < text.size(); i += units) size += utf8Size(text, i, units);
  std::string out(size, '\0');
  char* o = out.data();
  std::size_t i = 0;
  while (i < text.size()) {
#if defined(__SSE2__)
    if (text.size() - i >= 8) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      __m128i high = _mm_and_si128(chunk, _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
        // Packing yields the eight bytes twice; storing only the low half keeps the write within
        // the eight bytes counted for them.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(chunk, chunk));
        i += 8;
        o += 8;
        continue;
      }
    }
#endif
    std::size_t units = 0;
    std::size_t bytes = utf8Size(text, i, units);
    // For D83D DE00 this is 0x10000 + 0xF400 + 0x200, or 0x1F600.
    char32_t cp = units == 2 ? 0x10000 + ((text[i] - 0xD800) << 10) + (text[i + 1] - 0xDC00) : text[i];
    switch (bytes) {
      case 1: *o++ = static_cast<char>(cp); break;
      case 2:
        *o++ = static_cast<char>(0xC0 | (cp >> 6));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        break;
      case 3:
        *o++ = static_cast<char>(0xE0 | (cp >> 12));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        break;
      default:
        *o++ = static_cast<char>(0xF0 | (cp >> 18));
        *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    }
    i += units;
  }
  // A lead right before a trail has been joined above, so no pair is left as two three-byte forms.
  return Value::trustedString(out);
}

}  // namespace quorlane
