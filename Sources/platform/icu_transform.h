// ICU transforms (transliterators), as the ICU identifiers name them.
#ifndef QUORLANE_PLATFORM_ICU_TRANSFORM_H
#define QUORLANE_PLATFORM_ICU_TRANSFORM_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorlane::platform {

// A transform that `identifier` names (the identifiers that ICU's `uconv -x`
// takes, such as "Any-Latin", "[^\x20-\x7e]-Hex/XML" or
// "::NFD; [:Nonspacing Mark:] Remove; ::NFC;"), built once and applied to
// any number of texts.
class Transform {
 public:
  // Nothing when ICU cannot build the transform (an unknown identifier, or
  // one with no reverse).
  static std::optional<Transform> create(std::u16string_view identifier, bool reverse);

  // A moved-from transform is empty: applying it gives nothing.
  Transform(Transform&& other) noexcept;
  Transform& operator=(Transform&& other) noexcept;
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  ~Transform();

  // The text transformed over its whole length; nothing when it is longer
  // than ICU can index. The text's storage is reused.
  std::optional<std::u16string> apply(std::u16string text) const;

 private:
  struct Engine;
  explicit Transform(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

// Builds the transform and applies it once.
std::optional<std::u16string> transform(std::u16string_view identifier, bool reverse, std::u16string text);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_ICU_TRANSFORM_H
