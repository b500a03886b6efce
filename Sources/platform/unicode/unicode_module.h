// The table of the unicode module: ICU (libicuuc, libicui18n and its data),
// for character properties, calendars, date formats, collation, regular
// expressions, transforms and the Roman 8-bit character set.
#ifndef QUORLANE_PLATFORM_UNICODE_UNICODE_MODULE_H
#define QUORLANE_PLATFORM_UNICODE_UNICODE_MODULE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/calendar.h"
#include "platform/collation.h"
#include "platform/module_loader.h"
#include "platform/unicode_properties.h"

namespace quorlane::platform {

// Handles (a compiled pattern, a transform, a date formatter) are the
// module's own objects behind a void pointer; a null handle is one that
// could not be made. Each comment names the wrapper that the entry serves.
struct UnicodeModule {
  ModuleHeader header;
  // Characters: lowercaseCharacter, decimalDigitValue; every White_Space
  // code point with its class, ascending, up to `capacity` of them (the
  // count of all, for SpaceClasses); the Roman 8-bit text as UTF-8 (alias
  // records' HFS paths).
  char32_t (*lowercase)(char32_t character);
  int (*decimalDigitValue)(char32_t character);
  std::size_t (*whiteSpace)(ClassedCodePoint* out, std::size_t capacity);
  std::optional<std::string> (*fromRomanText)(std::string_view text);
  // Calendars and dates: composeInCurrentCalendar; DatePatternReader.
  std::optional<double> (*composeInCurrentCalendar)(const CalendarFields& fields);
  void* (*openDateReader)(std::u16string_view pattern);
  std::optional<double> (*readDate)(const void* reader, std::u16string_view text);
  void (*closeDateReader)(void* reader);
  // Collation: Collator and foldCase.
  UCollator* (*openCollator)(CollationStyle style);
  void (*closeCollator)(UCollator* collator);
  void (*appendSortKey)(const UCollator* collator, std::u16string_view text, std::string& out);
  int (*compare)(const UCollator* collator, std::u16string_view a, std::u16string_view b);
  std::u16string (*foldCase)(std::u16string_view text);
  // Regular expressions: Regex.
  void* (*compileRegex)(std::u16string_view pattern);
  std::optional<std::size_t> (*replaceAll)(const void* regex, std::u16string& text,
                                           std::u16string_view replacementTemplate, std::u16string& scratch);
  void (*freeRegex)(void* regex);
  // Transforms: Transform.
  void* (*createTransform)(std::u16string_view identifier, bool reverse);
  std::optional<std::u16string> (*applyTransform)(const void* transform, std::u16string text);
  void (*freeTransform)(void* transform);
};

// The unicode module's table, loaded on first use, or its stand-in, which
// behaves as ICU without its data (unicode_module.cpp).
const UnicodeModule& unicodeModule();

}  // namespace quorlane::platform

QUORLANE_MODULE_ENTRY const quorlane::platform::ModuleHeader* quorlane_module_unicode();

#endif  // QUORLANE_PLATFORM_UNICODE_UNICODE_MODULE_H
