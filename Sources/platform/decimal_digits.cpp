/*
 * Answers ASCII and out-of-range values itself and asks ICU's character properties only about the
 * rest.
 */
#include "platform/decimal_digits.h"

#include <unicode/uchar.h>

namespace quorlane::platform {

int decimalDigitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c < 0x80 || c > 0x10FFFF) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

}  // namespace quorlane::platform
