#include "process_memory.h"

#include <malloc.h>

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
  // read went from about 4.5 s to
  // 2.6 s, for 4% more memory at the peak. The room asked for counts against
  // an address-space limit (ulimit -v) before it is written, so smaller
  // inputs keep glibc's own setting.
  static bool prepared = false;
  if (prepared || bytes < kLargeInputBytes) return;
  prepared = true;
  constexpr int kHeapGrowthPad = 64 << 20;
  mallopt(M_TOP_PAD, kHeapGrowthPad);
}

}  // namespace quorlane::host
