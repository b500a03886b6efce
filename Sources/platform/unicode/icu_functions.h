// The unicode module's functions, one file of ICU calls each, that its
// table (unicode_entry.cpp) hands out. See unicode_module.h for each.
#ifndef QUORLANE_PLATFORM_UNICODE_ICU_FUNCTIONS_H
#define QUORLANE_PLATFORM_UNICODE_ICU_FUNCTIONS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/calendar.h"
#include "platform/collation.h"
#include "platform/unicode_properties.h"

namespace quorlane::platform::unicode {

// icu_properties.cpp
char32_t lowercase(char32_t character);
int decimalDigitValue(char32_t character);
// Returns the full count even when it exceeds `capacity`; only the first `capacity` entries are
// written, so a larger result means the list was cut.
std::size_t whiteSpace(ClassedCodePoint* out, std::size_t capacity);
std::optional<std::string> fromRomanText(std::string_view text);

// icu_calendar.cpp
std::optional<double> composeInCurrentCalendar(const CalendarFields& fields);

// icu_date_format.cpp
void* openDateReader(std::u16string_view pattern);
// Only white space may follow the date. The result is rebased from Unix time, so Unix second
// 978307200 reads as 0.
std::optional<double> readDate(const void* reader, std::u16string_view text);
void closeDateReader(void* reader);

// icu_collation.cpp
UCollator* openCollator(CollationStyle style);
void closeCollator(UCollator* collator);
// Adds after what `out` already holds, leaving off ICU's closing zero byte.
void appendSortKey(const UCollator* collator, std::u16string_view text, std::string& out);
int compare(const UCollator* collator, std::u16string_view a, std::u16string_view b);
std::u16string foldCase(std::u16string_view text);

// icu_regex.cpp
void* compileRegex(std::u16string_view pattern);
// After a replacement `scratch` holds the old text, by swap; with no match or a failure `text`
// stays as it was. In a pattern with three groups, "$12" means group 1 followed by a literal 2.
std::optional<std::size_t> replaceAll(const void* regex, std::u16string& text, std::u16string_view replacementTemplate,
                                      std::u16string& scratch);
void freeRegex(void* regex);

// icu_transform.cpp
void* createTransform(std::u16string_view identifier, bool reverse);
// Gives nothing when the text, as passed or as grown by edits, exceeds INT32_MAX units.
std::optional<std::u16string> applyTransform(const void* transform, std::u16string text);
void freeTransform(void* transform);

}  // namespace quorlane::platform::unicode

#endif  // QUORLANE_PLATFORM_UNICODE_ICU_FUNCTIONS_H
