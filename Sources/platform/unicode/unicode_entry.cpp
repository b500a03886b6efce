// The unicode module's entry point: its table of ICU functions.
#include "platform/unicode/icu_functions.h"
#include "platform/unicode/unicode_module.h"

// Hands out the header of one constant table whose pointers lead to the functions built on ICU.
// Callers reach them through unicodeModule(), which asks the loader for the module named "unicode"
// and uses a table of its own when it gets none.
QUORLANE_MODULE_ENTRY const quorlane::platform::ModuleHeader* quorlane_module_unicode() {
  using namespace quorlane::platform;
  namespace impl = quorlane::platform::unicode;
  // The entries are matched to the members of UnicodeModule by position alone. closeDateReader,
  // freeRegex and freeTransform have the same type, so swapping them would still compile.
  static constexpr UnicodeModule kTable{{kModuleStamp, sizeof(UnicodeModule)},
                                        &impl::lowercase,
                                        &impl::decimalDigitValue,
                                        &impl::whiteSpace,
                                        &impl::fromRomanText,
                                        &impl::composeInCurrentCalendar,
                                        &impl::openDateReader,
                                        &impl::readDate,
                                        &impl::closeDateReader,
                                        &impl::openCollator,
                                        &impl::closeCollator,
                                        &impl::appendSortKey,
                                        &impl::compare,
                                        &impl::foldCase,
                                        &impl::compileRegex,
                                        &impl::replaceAll,
                                        &impl::freeRegex,
                                        &impl::createTransform,
                                        &impl::applyTransform,
                                        &impl::freeTransform};
  // The table is static, so the pointer outlives this call.
  return &kTable.header;
}
