// The unicode module's character properties and the Roman 8-bit character
// set, over ICU's C API.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uniset.h>

#include "platform/unicode/icu_functions.h"

namespace quorlane::platform::unicode {

char32_t lowercase(char32_t character) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(character))); }

int decimalDigitValue(char32_t character) {
  if (character > 0x10FFFF) return -1;
  return u_charDigitValue(static_cast<UChar32>(character));
}

std::size_t whiteSpace(ClassedCodePoint* out, std::size_t capacity) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet whiteSpace;
  whiteSpace.applyIntPropertyValue(UCHAR_WHITE_SPACE, 1, status);
  if (U_FAILURE(status)) return 0;  // ICU without its data: no class at all
  std::size_t count = 0;
  for (int32_t r = 0; r < whiteSpace.getRangeCount(); ++r) {
    for (UChar32 c = whiteSpace.getRangeStart(r); c <= whiteSpace.getRangeEnd(r); ++c) {
      if (count < capacity)
        out[count] = {static_cast<char32_t>(c), u_isblank(c) ? SpaceClass::kBlank : SpaceClass::kLineBreak};
      ++count;
    }
  }
  return count;
}

std::optional<std::string> fromRomanText(std::string_view text) {
  if (text.empty()) return std::string();
  std::string out(text.size() * 3, '\0');  // every byte of it takes at most 3 UTF-8 bytes
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = ucnv_convert("UTF-8", "macintosh", out.data(), static_cast<int32_t>(out.size()), text.data(),
                                 static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status) || written < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace quorlane::platform::unicode
