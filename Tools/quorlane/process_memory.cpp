#include "process_memory.h"

#include <malloc.h>

#include <limits>

namespace quorlane::host {

namespace {

// Inputs from this size up are read by the parallel readers into millions
// of values.
constexpr std::size_t kLargeInputBytes = std::size_t(128) << 20;

}  // namespace

void prepareForInput(std::size_t bytes) {
  // glibc gives each thread's heap room by what a request needs, one
  // mprotect(2) at a time, each under the process's lock on its memory map,
  // which every page fault of every thread waits for. Decoding 226 MB of
  // JSON on 15 threads made 13,050 such calls and spent 15% of its time
  // waiting for that lock; with each heap made after this call given 64 MiB
  // at once, 1,153 calls and 0.18-0.21 s instead of 0.22-0.24 s. A 1 GB CSV
  // read went from about 4.5 s to 2.6 s, for 4% more memory at the peak.
  // The room asked for counts against an address-space limit (ulimit -v)
  // before it is written, so smaller inputs keep glibc's own setting.
  //
  // Then the stages of a call on millions of values (a sort's keys and
  // orders, the writer's blocks) each take tens of megabytes and give them
  // back. glibc maps every such block fresh and unmaps it when it is freed,
  // and each fresh page costs a fault (about 2.5 µs here); taken from the
  // heap instead, and the heap kept whole, what one stage frees the next
  // reuses. Sorting the 227 MB table piped in: 15 threads 0.83-0.97 s ->
  // 0.79-0.81 s, one thread 2.62-2.69 s -> 2.46-2.53 s, for 50 MB more at
  // the peak. The host ends after its call, so the memory kept is kept only
  // that long; a batch keeps it to its end.
  static bool prepared = false;
  if (prepared || bytes < kLargeInputBytes) return;
  prepared = true;
  constexpr int kHeapGrowthPad = 64 << 20;
  mallopt(M_TOP_PAD, kHeapGrowthPad);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

}  // namespace quorlane::host
