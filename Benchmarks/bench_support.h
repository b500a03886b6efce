// Side-by-side timing: our operation and its peer on the same input in the
// same run, printed with their ratio.
#ifndef QUORLANE_BENCHMARKS_BENCH_SUPPORT_H
#define QUORLANE_BENCHMARKS_BENCH_SUPPORT_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace quorlane::bench {

// Best of `repeats` wall-clock runs, in seconds.
inline double timeBest(const std::function<void()>& work, int repeats = 3) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// Best of `repeats` runs of a shell command line (the peer), in seconds; a
// negative time when the command fails.
inline double timeCommand(const std::string& command, int repeats = 3) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (status != 0) return -1;
    best = std::min(best, took.count());
  }
  return best;
}

// One line: what, our time, the peer's, and how many times faster we are.
inline void report(const std::string& what, double ours, const std::string& peer, double theirs, double target = 0) {
  if (theirs < 0) {
    std::printf("%-48s ours %8.3f s   %s: failed to run\n", what.c_str(), ours, peer.c_str());
  } else {
    std::printf("%-48s ours %8.3f s   %s %8.3f s   ratio %6.2fx", what.c_str(), ours, peer.c_str(), theirs,
                theirs / ours);
    if (target > 0) std::printf("   (target %.1fx: %s)", target, theirs / ours >= target ? "met" : "NOT met");
    std::printf("\n");
  }
  std::fflush(stdout);
}

// Peak resident memory of this process so far, in bytes.
inline long peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

}  // namespace quorlane::bench

#endif  // QUORLANE_BENCHMARKS_BENCH_SUPPORT_H
