// Decimal digits: ASCII here, the other scripts' from ICU in the unicode
// module.
#include "platform/decimal_digits.h"

#include "platform/unicode/unicode_module.h"

namespace quorlane::platform {

int decimalDigitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c < 0x80 || c > 0x10FFFF) return -1;
  return unicodeModule().decimalDigitValue(c);
}

}  // namespace quorlane::platform
