#include "support/utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorlane {

namespace {

// The position of the first byte at or after `i` that is not ASCII, or the
// size. Texts are mostly ASCII, so it goes eight bytes at a time.
std::size_t skipAscii(std::string_view s, std::size_t i) {
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && !(static_cast<unsigned char>(s[i]) & 0x80)) ++i;
  return i;
}

// Length of the well-formed sequence at `i` (surrogates allowed when
// `allowSurrogates`), or 0 when the bytes there are ill formed.
std::size_t sequenceLength(std::string_view s, std::size_t i, bool allowSurrogates) {
  auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char c1 = byte(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 >= 0xA0 && !allowSurrogates) return 0;
    return cont(i + 1) && cont(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char c1 = byte(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

// Whether a whole surrogate stands at `i` in its three-byte form: a high one
// (D800 to DBFF) or a low one (DC00 to DFFF). A sequence cut short is
// neither, so that it is never joined into a pair.
bool isHighSurrogateSequence(std::string_view s, std::size_t i) {
  return sequenceLength(s, i, true) == 3 && static_cast<unsigned char>(s[i]) == 0xED &&
         (static_cast<unsigned char>(s[i + 1]) & 0xF0) == 0xA0;
}
bool isLowSurrogateSequence(std::string_view s, std::size_t i) {
  return sequenceLength(s, i, true) == 3 && static_cast<unsigned char>(s[i]) == 0xED &&
         (static_cast<unsigned char>(s[i + 1]) & 0xF0) == 0xB0;
}

}  // namespace

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    units += (c & 0xC0) != 0x80;
    units += c >= 0xF0;
  }
  return units;
}

std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at) { return sequenceLength(bytes, at, false); }

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = skipAscii(bytes, 0); i < bytes.size(); i = skipAscii(bytes, i)) {
    std::size_t n = sequenceLength(bytes, i, false);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool isWellFormedWtf8(std::string_view s) {
  for (std::size_t i = skipAscii(s, 0); i < s.size(); i = skipAscii(s, i)) {
    std::size_t n = sequenceLength(s, i, true);
    if (n == 0) return false;
    if (isHighSurrogateSequence(s, i) && isLowSurrogateSequence(s, i + 3)) return false;
    i += n;
  }
  return true;
}

std::string repairWtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sequenceLength(s, i, true);
    if (n == 0) {
      appendUtf8(out, 0xFFFD);
      ++i;
      continue;
    }
    if (isHighSurrogateSequence(s, i) && isLowSurrogateSequence(s, i + 3)) {
      auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
      std::size_t length = 0;
      char32_t high = decodeUtf8(p, p + 3, length), low = decodeUtf8(p + 3, p + 6, length);
      appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
      i += 6;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

// Both conversions are made for long texts (ICU's engines work on UTF-16):
// ASCII goes sixteen bytes, or eight units, at a time.
std::u16string toUtf16(std::string_view text) {
  std::u16string out(text.size(), u'\0');  // never more units than bytes
  auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  char16_t* o = out.data();
  while (i < n) {
#if defined(__SSE2__)
    if (n - i >= 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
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
    if (in[i] < 0x80) {
      *o++ = in[i++];
      continue;
    }
    std::size_t length = 0;
    char32_t cp = decodeUtf8(in + i, in + n, length);
    i += length;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
#if defined(__SSE2__)
    if (text.size() - i >= 8) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      __m128i high = _mm_and_si128(chunk, _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
        char ascii[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ascii), _mm_packus_epi16(chunk, chunk));
        out.append(ascii, 8);
        i += 8;
        continue;
      }
    }
#endif
    char32_t cp = text[i++];
    if (cp >= 0xD800 && cp <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i++] - 0xDC00);
    appendUtf8(out, cp);  // a lone surrogate keeps its three-byte form
  }
  return out;
}

}  // namespace quorlane
