// Lower case of one character: ASCII here, the rest from ICU in the unicode
// module, so that ASCII text needs no ICU.
#include "platform/character_case.h"

#include "platform/unicode/unicode_module.h"

namespace quorlane::platform {

char32_t lowercaseCharacter(char32_t character) {
  if (character < 0x80) return character >= U'A' && character <= U'Z' ? character + (U'a' - U'A') : character;
  return unicodeModule().lowercase(character);
}

}  // namespace quorlane::platform
