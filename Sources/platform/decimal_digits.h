// Which characters are decimal digits, over ICU's character properties.
#ifndef QUORLANE_PLATFORM_DECIMAL_DIGITS_H
#define QUORLANE_PLATFORM_DECIMAL_DIGITS_H

namespace quorlane::platform {

// The value 0 to 9 of a decimal digit (general category Nd, in any script:
// "7", the Arabic-Indic seven, the full-width seven), or -1 for any other
// code point.
int decimalDigitValue(char32_t c);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_DECIMAL_DIGITS_H
