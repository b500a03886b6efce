// The unicode module's collation and case folding, over ICU's C API.
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/collation.h"

#include "platform/unicode/icu_functions.h"

namespace quorlane::platform::unicode {

namespace {

// ICU reads the default locale from the process's locale settings; "C" and
// "POSIX" come out as en_US_POSIX, whose collation is plain code-point order
// for ASCII. That is no language's order, so root stands in for it.
UCollator* openDefaultCollator() {
  const char* locale = uloc_getDefault();
  bool posix = locale == nullptr || std::strncmp(locale, "en_US_POSIX", 11) == 0;
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(posix ? "" : nullptr, &status);
  if (U_SUCCESS(status)) return collator;
  ucol_close(collator);
  status = U_ZERO_ERROR;
  collator = ucol_open("", &status);
  if (U_SUCCESS(status)) return collator;
  ucol_close(collator);
  return nullptr;
}

void applyStyle(UCollator* collator, CollationStyle style) {
  UErrorCode status = U_ZERO_ERROR;
  switch (style) {
    case CollationStyle::kLocalized: break;
    case CollationStyle::kLocalizedCaseInsensitive:
      ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
      break;
    case CollationStyle::kLocalizedStandard:
      ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_PRIMARY, &status);
      ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
      break;
  }
  // A rejected attribute leaves the collator's own default, which still
  // gives a consistent order.
}

// ICU takes lengths as int32_t; longer texts are cut, which only matters
// for texts of more than two thousand million code units.
int32_t lengthOf(std::u16string_view text) {
  return static_cast<int32_t>(std::min<std::size_t>(text.size(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

UCollator* openCollator(CollationStyle style) {
  UCollator* collator = openDefaultCollator();
  if (collator != nullptr) applyStyle(collator, style);
  return collator;
}

void closeCollator(UCollator* collator) { ucol_close(collator); }

void appendSortKey(const UCollator* collator, std::u16string_view text, std::string& out) {
  std::size_t start = out.size();
  // Sort keys run a little longer than the text as a rule; one retry covers
  // the rest.
  std::size_t guess = text.size() * 3 + 16;
  out.resize(start + guess);
  auto* bytes = reinterpret_cast<uint8_t*>(out.data() + start);
  int32_t needed = ucol_getSortKey(collator, text.data(), lengthOf(text), bytes, static_cast<int32_t>(guess));
  if (needed > static_cast<int32_t>(guess)) {
    out.resize(start + static_cast<std::size_t>(needed));
    bytes = reinterpret_cast<uint8_t*>(out.data() + start);
    needed = ucol_getSortKey(collator, text.data(), lengthOf(text), bytes, needed);
  }
  // The key ends in one zero byte, which the comparison does not need.
  out.resize(start + (needed > 0 ? static_cast<std::size_t>(needed - 1) : 0));
}

int compare(const UCollator* collator, std::u16string_view a, std::u16string_view b) {
  UCollationResult result = ucol_strcoll(collator, a.data(), lengthOf(a), b.data(), lengthOf(b));
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

std::u16string foldCase(std::u16string_view text) {
  std::u16string folded(text.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), text.data(), lengthOf(text),
                                 U_FOLD_CASE_DEFAULT, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    folded.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    length = u_strFoldCase(folded.data(), length, text.data(), lengthOf(text), U_FOLD_CASE_DEFAULT, &status);
  }
  // Folding cannot fail on well-formed arguments; should it, the text is
  // compared as it is.
  if (U_FAILURE(status)) return std::u16string(text);
  folded.resize(static_cast<std::size_t>(length));
  return folded;
}

}  // namespace quorlane::platform::unicode
