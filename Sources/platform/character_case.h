// Case mapping of single characters, through ICU.
#ifndef QUORLANE_PLATFORM_CHARACTER_CASE_H
#define QUORLANE_PLATFORM_CHARACTER_CASE_H

namespace quorlane::platform {

// The character's simple lower-case mapping; a lone surrogate, or a
// character without one, is returned as it is.
char32_t lowercaseCharacter(char32_t character);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_CHARACTER_CASE_H
