#include "platform/date_format.h"

#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <limits>

namespace quorlane::platform {

namespace {

constexpr double kMillisPerSecond = 1000.0;
constexpr double kUnixToAbsoluteSeconds = 978307200.0;

bool fitsIcuLength(std::u16string_view text) {
  return text.size() <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
}

// A read-only UnicodeString over the caller's code units: no copy.
icu::UnicodeString aliasing(std::u16string_view text) {
  return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

bool onlyWhiteSpaceFrom(const icu::UnicodeString& text, int32_t index) {
  while (index < text.length()) {
    UChar32 c = text.char32At(index);
    if (!u_isUWhiteSpace(c)) return false;
    index += U16_LENGTH(c);
  }
  return true;
}

}  // namespace

struct DatePatternReader::Formatter {
  icu::SimpleDateFormat format;
  explicit Formatter(const icu::UnicodeString& pattern, UErrorCode& status) : format(pattern, status) {}
};

DatePatternReader::DatePatternReader(std::u16string_view pattern) {
  if (!fitsIcuLength(pattern)) return;
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = std::make_unique<Formatter>(aliasing(pattern), status);
  if (U_FAILURE(status)) return;
  formatter->format.setLenient(false);
  formatter_ = std::move(formatter);
}

DatePatternReader::~DatePatternReader() = default;
DatePatternReader::DatePatternReader(DatePatternReader&& other) noexcept = default;
DatePatternReader& DatePatternReader::operator=(DatePatternReader&& other) noexcept = default;

std::optional<double> DatePatternReader::read(std::u16string_view text) const {
  if (formatter_ == nullptr || !fitsIcuLength(text)) return std::nullopt;
  icu::UnicodeString source = aliasing(text);
  icu::ParsePosition position(0);
  UDate millis = formatter_->format.parse(source, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() == 0) return std::nullopt;
  if (!onlyWhiteSpaceFrom(source, position.getIndex())) return std::nullopt;
  return millis / kMillisPerSecond - kUnixToAbsoluteSeconds;
}

}  // namespace quorlane::platform
