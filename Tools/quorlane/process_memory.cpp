#include "process_memory.h"

#include <malloc.h>
#include <sys/stat.h>

#include <cstring>

namespace quorlane::host {

namespace {

// Files from this size up are read by the parallel readers into millions
// of values.
constexpr off_t kLargeFileBytes = off_t(128) << 20;

bool readsALargeFile(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '@' || std::strcmp(argument, "@-") == 0) continue;
    struct stat status {};
    if (stat(argument + 1, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= kLargeFileBytes) return true;
  }
  return false;
}

}  // namespace

void tuneProcessMemory(int argc, char** argv) {
  // glibc grows each heap by what a request needs plus 128 KiB. The readers
  // build values on every thread at once, and each thread's heap then grows
  // a step at a time, each step a system call under the process's lock on
  // its memory map. Asking for 64 MiB more each time took a 1 GB CSV read
  // from about 4.5 s to 2.6 s (system time from 4 s to 1.6 s) and a 200 MB
  // one from 1.0 s to 0.6 s, for 4% more memory at the peak. The room asked
  // for counts against an address-space limit (ulimit -v) before it is
  // written, so smaller calls keep glibc's own setting.
  if (!readsALargeFile(argc, argv)) return;
  constexpr int kHeapGrowthPad = 64 << 20;
  mallopt(M_TOP_PAD, kHeapGrowthPad);
}

}  // namespace quorlane::host
