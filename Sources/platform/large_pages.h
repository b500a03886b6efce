// Transparent huge pages for large blocks of memory. A fresh 4 KiB page
// costs a fault (about 2.5 µs here) the first time it is written; a block of
// hundreds of megabytes spends more time in those faults than in its own
// work. Where the kernel leaves huge pages to the program's advice
// (/sys/kernel/mm/transparent_hugepage/enabled reads "madvise"), a block so
// advised is backed 2 MiB at a time.
#ifndef QUORLANE_PLATFORM_LARGE_PAGES_H
#define QUORLANE_PLATFORM_LARGE_PAGES_H

#include <cstddef>

namespace quorlane::platform {

// Blocks from this size up are worth advising: below it, the whole 2 MiB
// pages inside a block are too few to matter.
inline constexpr std::size_t kLargePageBlockBytes = std::size_t(8) << 20;

// Asks for huge pages over the whole 2 MiB pages inside [start, start +
// bytes), for pages not yet touched. Only advice: when the kernel has no
// huge pages or refuses, nothing changes, and nothing is reported.
void adviseLargePages(void* start, std::size_t bytes) noexcept;

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_LARGE_PAGES_H
