// Transforms; the transliterators are ICU's, in the unicode module.
#include "platform/icu_transform.h"

#include <utility>

#include "platform/unicode/unicode_module.h"

namespace quorlane::platform {

// The module's transliterator, freed with the transform.
struct Transform::Engine {
  void* handle = nullptr;
  Engine() = default;
  // Exactly one Engine owns a handle, since its destructor frees it.
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine() { unicodeModule().freeTransform(handle); }
};

std::optional<Transform> Transform::create(std::u16string_view identifier, bool reverse) {
  void* handle = unicodeModule().createTransform(identifier, reverse);
  if (handle == nullptr) return std::nullopt;
  auto engine = std::make_unique<Engine>();
  engine->handle = handle;
  return Transform(std::move(engine));
}

Transform::Transform(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
// Defaulted where Engine is complete, as unique_ptr needs that to delete it; the source of a move
// is left with a null engine_.
Transform::Transform(Transform&& other) noexcept = default;
Transform& Transform::operator=(Transform&& other) noexcept = default;
Transform::~Transform() = default;

std::optional<std::u16string> Transform::apply(std::u16string text) const {
  // Tells a moved-from transform from a live one before the handle is read. The text was taken by
  // value, so a caller that moved it in does not get it back.
  if (engine_ == nullptr) return std::nullopt;
  return unicodeModule().applyTransform(engine_->handle, std::move(text));
}

// The transliterator is built for this call and freed on return, so a caller with many texts for
// one identifier saves work by keeping a Transform and calling apply.
std::optional<std::u16string> transform(std::u16string_view identifier, bool reverse, std::u16string text) {
  auto made = Transform::create(identifier, reverse);
  if (!made) return std::nullopt;
  return made->apply(std::move(text));
}

}  // namespace quorlane::platform
