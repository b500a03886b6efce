// The unicode module's date reading, over ICU's SimpleDateFormat.
#include <unicode/decimfmt.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/unicode/icu_functions.h"

namespace quorlane::platform::unicode {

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

// ICU 72 reads a fraction of a second ("S") by counting the digits that
// its number parser took, n, and dividing the number it read by 10^(n-3),
// a power that it computes in 32-bit arithmetic. 10^32 = 2^32 * 5^32, so
// from n = 35 that power wraps to zero and the division ends the process.
// With a fraction field in the pattern, a text holding a run of that many
// digits (or that many in all, where the number parser may join runs) is
// not handed to ICU.
constexpr int32_t kFractionDigitsThatDivideByZero = 35;

// Whether the pattern has a fraction-of-second field: an "S" outside
// quotes ('' is a quote, and two toggles leave the state as it was).
bool hasFractionField(std::u16string_view pattern) {
  bool quoted = false;
  for (char16_t c : pattern) {
    if (c == u'\'') {
      quoted = !quoted;
    } else if (c == u'S' && !quoted) {
      return true;
    }
  }
  return false;
}

// Counts decimal digits as ICU does when it sizes a fraction (u_isdigit,
// by code point): the longest run of them, or all of them when the number
// parser may take digits that do not stand together.
int32_t digitCount(const icu::UnicodeString& text, bool longestRunOnly) {
  int32_t longest = 0, run = 0;
  for (int32_t i = 0; i < text.length();) {
    UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    if (u_isdigit(c)) {
      longest = std::max(longest, ++run);
    } else if (longestRunOnly) {
      run = 0;
    }
  }
  return longest;
}

// Date fields are runs of digits, but ICU's number parser also reads an
// exponent ("2e3" as the year 2000), which no date pattern means and which
// lets one field take the digits on both sides of the "e". With exponents
// off, a decimal format takes one run of digits for a field. False when the
// formatter's number format is not a decimal one (an algorithmic numbering
// system), whose parser may read digits apart.
bool readNumbersWithoutExponents(icu::SimpleDateFormat& format) {
  const auto* decimal = dynamic_cast<const icu::DecimalFormat*>(format.getNumberFormat());
  if (decimal == nullptr) return false;
  icu::DecimalFormat* plain = decimal->clone();
  if (plain == nullptr) return false;
  plain->setParseNoExponent(true);
  format.adoptNumberFormat(plain);
  return true;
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

struct Formatter {
  icu::SimpleDateFormat format;
  bool hasFractionField = false;
  bool numbersAreDigitRuns = false;
  explicit Formatter(const icu::UnicodeString& pattern, UErrorCode& status) : format(pattern, status) {}
};

void* openDateReader(std::u16string_view pattern) {
  if (!fitsIcuLength(pattern)) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = std::make_unique<Formatter>(aliasing(pattern), status);
  if (U_FAILURE(status)) return nullptr;
  formatter->format.setLenient(false);
  formatter->numbersAreDigitRuns = readNumbersWithoutExponents(formatter->format);
  formatter->hasFractionField = hasFractionField(pattern);
  return formatter.release();
}

void closeDateReader(void* reader) { delete static_cast<Formatter*>(reader); }

std::optional<double> readDate(const void* reader, std::u16string_view text) {
  if (!fitsIcuLength(text)) return std::nullopt;
  const auto* formatter = static_cast<const Formatter*>(reader);
  icu::UnicodeString source = aliasing(text);
  if (formatter->hasFractionField &&
      digitCount(source, formatter->numbersAreDigitRuns) >= kFractionDigitsThatDivideByZero) {
    return std::nullopt;
  }
  icu::ParsePosition position(0);
  UDate millis = formatter->format.parse(source, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() == 0) return std::nullopt;
  if (!onlyWhiteSpaceFrom(source, position.getIndex())) return std::nullopt;
  return millis / kMillisPerSecond - kUnixToAbsoluteSeconds;
}

}  // namespace quorlane::platform::unicode
