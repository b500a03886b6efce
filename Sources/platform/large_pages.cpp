#include "platform/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace quorlane::platform {

void adviseLargePages(void* start, std::size_t bytes) noexcept {
  constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t alignedFirst = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t alignedLast = (first + bytes) & ~(kHugePage - 1);
  if (alignedLast <= alignedFirst) return;
  // Advice only: a kernel without transparent huge pages answers EINVAL,
  // and the block works as it is.
  (void)madvise(reinterpret_cast<void*>(alignedFirst), alignedLast - alignedFirst, MADV_HUGEPAGE);
}

}  // namespace quorlane::platform
