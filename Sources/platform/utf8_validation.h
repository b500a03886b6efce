// UTF-8 checks at SIMD speed, over simdjson's validator (which picks the
// widest instructions the processor has when first called).
#ifndef QUORLANE_PLATFORM_UTF8_VALIDATION_H
#define QUORLANE_PLATFORM_UTF8_VALIDATION_H

#include <string_view>

namespace quorlane::platform {

// Whether the bytes are well-formed UTF-8: no surrogates, no overlong form,
// nothing past U+10FFFF, nothing cut short. The same answer as the scalar
// quorlane::isValidUtf8, some ten times faster on long non-ASCII text.
bool isValidUtf8(std::string_view bytes);

// Whether the bytes are well-formed WTF-8 (UTF-8 in which a surrogate may
// stand alone, never as half of a pair): the same answer as the scalar
// quorlane::isWellFormedWtf8. Text with no surrogate at all, nearly all
// text, is answered at the validator's speed.
bool isWellFormedWtf8(std::string_view bytes);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_UTF8_VALIDATION_H
