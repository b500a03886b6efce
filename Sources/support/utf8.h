// UTF-8 and UTF-16 as the value model keeps text.
//
// Strings hold UTF-8 in which a lone surrogate keeps its own three-byte form
// (WTF-8), so that any sequence of UTF-16 code units, well formed or not,
// survives the trip through a string and back. Lengths and positions count
// UTF-16 code units, as the platform counts them.
//
// This is the one encoder (`encodeUtf8`) and the one decoder (`decodeUtf8`)
// of the library; everything else that turns code points into bytes or back
// goes through them.
#ifndef QUORLANE_SUPPORT_UTF8_H
#define QUORLANE_SUPPORT_UTF8_H

#include <cstddef>
#include <string>
#include <string_view>

namespace quorlane {

// Writes one code point in UTF-8 (a surrogate in its three-byte form) to
// `out`, which has room for four bytes; gives the number of bytes written.
inline std::size_t encodeUtf8(char32_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

// Appends one code point in UTF-8 (a surrogate in its three-byte form).
inline void appendUtf8(std::string& out, char32_t codePoint) {
  // Byte by byte: pushing back is inline, appending a buffer is a call.
  char bytes[4];
  std::size_t n = encodeUtf8(codePoint, bytes);
  for (std::size_t i = 0; i < n; ++i) out.push_back(bytes[i]);
}

// Decodes the character whose first byte is at `p` (before `end`) and sets
// `length` to the number of bytes it took. Made for well-formed WTF-8, where
// a lone surrogate decodes as itself. A byte that cannot begin a character
// decodes as U+FFFD and takes one byte; a sequence cut short by `end` or by a
// byte that does not continue it decodes as U+FFFD and takes the bytes up to
// that point.
inline char32_t decodeUtf8(const unsigned char* p, const unsigned char* end, std::size_t& length) {
  unsigned char c = *p;
  length = 1;
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra == 0) return 0xFFFD;
  char32_t codePoint = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (end - p <= k || (p[k] & 0xC0) != 0x80) return 0xFFFD;
    codePoint = (codePoint << 6) | (p[k] & 0x3F);
    length = static_cast<std::size_t>(k) + 1;
  }
  return codePoint;
}

// Length of the text in UTF-16 code units.
std::size_t utf16Length(std::string_view wtf8);
// The text as UTF-16 (lone surrogates kept) and back.
std::u16string toUtf16(std::string_view wtf8);
std::string fromUtf16(std::u16string_view utf16);

// The length of the well-formed UTF-8 character at `at` (no surrogate, no
// overlong form, nothing past U+10FFFF, not cut short), or 0.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at);
// Whether the bytes are well-formed UTF-8 (no surrogates at all).
bool isValidUtf8(std::string_view bytes);
// Whether the bytes are well-formed WTF-8: valid UTF-8 except that a
// surrogate may stand alone, though never as half of a pair.
bool isWellFormedWtf8(std::string_view bytes);
// The bytes made well-formed WTF-8: each ill-formed byte becomes U+FFFD and
// a surrogate pair spelt as two three-byte forms becomes the character it
// stands for.
std::string repairWtf8(std::string_view bytes);

}  // namespace quorlane

#endif  // QUORLANE_SUPPORT_UTF8_H
