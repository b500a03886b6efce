/*
 * Maps one code point by itself, independent of locale and neighbouring characters.
 */
#include "platform/character_case.h"

#include <unicode/uchar.h>

namespace quorlane::platform {

char32_t lowercaseCharacter(char32_t character) {
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(character)));
}

}  // namespace quorlane::platform
