// What every public header needs first: the language check and the mark of
// the library's exported names.
#ifndef QUORLANE_EXPORT_H
#define QUORLANE_EXPORT_H

#if __cplusplus < 202002L
#error "Quorlane needs C++20: compile with -std=c++20 or later"
#endif

// The library is built with hidden visibility; only names marked here are
// exported from the shared library.
#define QUORLANE_API __attribute__((visibility("default")))

#endif  // QUORLANE_EXPORT_H
