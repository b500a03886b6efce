// Date pattern readers; the formatter is ICU's, in the unicode module.
#include "platform/date_format.h"

#include "platform/unicode/unicode_module.h"

namespace quorlane::platform {

// The module's formatter, closed with the reader.
struct DatePatternReader::Formatter {
  void* handle = nullptr;
  Formatter() = default;
  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;
  ~Formatter() { unicodeModule().closeDateReader(handle); }
};

DatePatternReader::DatePatternReader(std::u16string_view pattern) {
  void* handle = unicodeModule().openDateReader(pattern);
  if (handle == nullptr) return;
  formatter_ = std::make_unique<Formatter>();
  formatter_->handle = handle;
}

DatePatternReader::~DatePatternReader() = default;
DatePatternReader::DatePatternReader(DatePatternReader&& other) noexcept = default;
DatePatternReader& DatePatternReader::operator=(DatePatternReader&& other) noexcept = default;

std::optional<double> DatePatternReader::read(std::u16string_view text) const {
  if (formatter_ == nullptr) return std::nullopt;
  return unicodeModule().readDate(formatter_->handle, text);
}

}  // namespace quorlane::platform
