// Conversions between our strings (UTF-8, a lone surrogate in its three-byte
// form) and the UTF-16 text that ICU's engines work on, made for long texts:
// ASCII goes sixteen bytes at a time.
#ifndef QUORLANE_TEXT_UTF16_TEXT_H
#define QUORLANE_TEXT_UTF16_TEXT_H

#include <string>
#include <string_view>

#include "quorlane/Value.h"

namespace quorlane {

// The text as UTF-16; lone surrogates stay lone code units.
std::u16string utf16Of(std::string_view text);

// The string of a UTF-16 text: surrogate pairs become one character, lone
// surrogates keep their three-byte form.
Value stringOfUtf16(std::u16string_view text);

}  // namespace quorlane

#endif  // QUORLANE_TEXT_UTF16_TEXT_H
