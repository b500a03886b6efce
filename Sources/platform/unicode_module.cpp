// The unicode module's table, or the stand-in that behaves as ICU without
// its data when the module cannot be loaded.
#include <optional>
#include <string>
#include <string_view>

#include "platform/module_loader.h"
#include "platform/unicode/unicode_module.h"

namespace quorlane::platform {

namespace {

// Settles once per process which table serves the Unicode calls: the loaded module's, or a local
// one that needs no ICU. The local functions keep the same signatures and give neutral answers:
// text comes back unchanged, conversions give nothing and handles are null. Callers therefore call
// through the table without asking which one they have.
char32_t unchangedCase(char32_t character) { return character; }
int noDigit(char32_t) { return -1; }
// A count of 0 leaves spaceClasses() with no classes at all, so even an ASCII space is then kNone.
std::size_t noWhiteSpace(ClassedCodePoint*, std::size_t) { return 0; }
std::optional<std::string> noRomanText(std::string_view) { return std::nullopt; }
std::optional<double> noMoment(const CalendarFields&) { return std::nullopt; }
// Fills both openDateReader and compileRegex, which share a signature.
void* noHandle(std::u16string_view) { return nullptr; }
void* noTransform(std::u16string_view, bool) { return nullptr; }
void freeNothing(void*) {}
std::optional<double> noDate(const void*, std::u16string_view) { return std::nullopt; }
UCollator* noCollator(CollationStyle) { return nullptr; }
void closeNoCollator(UCollator*) {}
// Leaves `out` as it was, so these keys cannot tell two texts apart; codeUnitOrder can.
void noSortKey(const UCollator*, std::u16string_view, std::string&) {}
// Compares UTF-16 code units, not code points: U+1F600 begins with 0xD83D and so sorts before
// U+FF5E.
int codeUnitOrder(const UCollator*, std::u16string_view a, std::u16string_view b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}
std::u16string unfolded(std::u16string_view text) { return std::u16string(text); }
std::optional<std::size_t> noReplacement(const void*, std::u16string&, std::u16string_view, std::u16string&) {
  return std::nullopt;
}
// By value, as the table takes it: the transform owns the text it is given.
std::optional<std::u16string> noTransformation(const void*,
                                               std::u16string) {  // NOLINT(performance-unnecessary-value-param)
  return std::nullopt;
}

}  // namespace

const UnicodeModule& unicodeModule() {
  static const UnicodeModule kStandIn{{kModuleStamp, sizeof(UnicodeModule)},
                                      &unchangedCase,
                                      &noDigit,
                                      &noWhiteSpace,
                                      &noRomanText,
                                      &noMoment,
                                      &noHandle,
                                      &noDate,
                                      &freeNothing,
                                      &noCollator,
                                      &closeNoCollator,
                                      &noSortKey,
                                      &codeUnitOrder,
                                      &unfolded,
                                      &noHandle,
                                      &noReplacement,
                                      &freeNothing,
                                      &noTransform,
                                      &noTransformation,
                                      &freeNothing};
  // The load is tried once, on the first call. A null result is kept too, so a failed load is not
  // tried again.
  static const UnicodeModule* const loaded = loadModuleTable<UnicodeModule>("unicode");
  return loaded != nullptr ? *loaded : kStandIn;
}

}  // namespace quorlane::platform
