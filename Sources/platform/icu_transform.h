// ICU transforms (transliterators), as the ICU identifiers name them.
#ifndef QUORLANE_PLATFORM_ICU_TRANSFORM_H
#define QUORLANE_PLATFORM_ICU_TRANSFORM_H

#include <optional>
#include <string>
#include <string_view>

namespace quorlane::platform {

// The text transformed by the transform that `identifier` names (the
// identifiers that ICU's `uconv -x` takes, such as "Any-Latin",
// "[^\x20-\x7e]-Hex/XML" or "::NFD; [:Nonspacing Mark:] Remove; ::NFC;"),
// run over the whole text, in reverse when `reverse` is set. Nothing when ICU
// cannot build the transform (an unknown identifier, or one with no reverse)
// or the text is longer than ICU can index. The text's storage is reused.
std::optional<std::u16string> transform(std::u16string_view identifier, bool reverse, std::u16string text);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_ICU_TRANSFORM_H
