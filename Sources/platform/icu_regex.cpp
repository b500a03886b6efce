// Compiled regular expressions; the engine is ICU's, in the unicode module.
#include "platform/icu_regex.h"

#include <utility>

#include "platform/unicode/unicode_module.h"

namespace quorlane::platform {

// The module's compiled pattern, freed with the expression.
struct Regex::Compiled {
  void* handle = nullptr;
  Compiled() = default;
  // A copy would hold the same handle, and the module would be asked to free it twice.
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() { unicodeModule().freeRegex(handle); }
};

Regex::Regex(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
// The moves and the destructor are defaulted here, not in the header, because unique_ptr can only
// delete a Compiled whose definition is visible. A move leaves the other expression's compiled_
// null.
Regex::Regex(Regex&& other) noexcept = default;
Regex& Regex::operator=(Regex&& other) noexcept = default;
Regex::~Regex() = default;

std::optional<Regex> Regex::compile(std::u16string_view pattern) {
  void* handle = unicodeModule().compileRegex(pattern);
  // A pattern that fails to compile stops here, so an expression that compile hands out starts
  // with a handle that is not null.
  if (handle == nullptr) return std::nullopt;
  auto compiled = std::make_unique<Compiled>();
  compiled->handle = handle;
  return Regex(std::move(compiled));
}

std::optional<std::size_t> Regex::replaceAll(std::u16string& text, std::u16string_view replacementTemplate,
                                             std::u16string& scratch) const {
  // Only a moved-from expression gets here with a null pointer; it reports the same empty result
  // as a failed search and leaves the text alone.
  if (compiled_ == nullptr) return std::nullopt;
  return unicodeModule().replaceAll(compiled_->handle, text, replacementTemplate, scratch);
}

}  // namespace quorlane::platform
