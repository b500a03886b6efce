// Large conversions spread over a few threads.
//
// The calling thread keeps the GIL all along and takes part in the work.
// The other threads only read Python objects: while the caller holds the
// GIL and runs no Python code, no other thread can change them, so reading
// them needs no lock; and none of them touches a reference count or calls
// into Python.
#ifndef QUORLANE_PYTHON_PARALLEL_CHUNKS_H
#define QUORLANE_PYTHON_PARALLEL_CHUNKS_H

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quorlane::python {

// QUORLANE_THREADS when it names a positive number, as for the library's own
// parallel passes, else the processors this process may run on.
inline std::size_t conversionThreads() {
  static const std::size_t count = [] {
    if (const char* given = std::getenv("QUORLANE_THREADS")) {
      char* end = nullptr;
      unsigned long n = std::strtoul(given, &end, 10);
      if (end != given && *end == '\0' && n > 0) return static_cast<std::size_t>(n);
    }
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
      return static_cast<std::size_t>(CPU_COUNT(&set));
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<std::size_t>(hardware) : std::size_t{1};
  }();
  return count;
}

// A share of the helper threads that all calls have together: no more than
// conversionThreads() - 1 at any time, so that Python threads which call at
// once do not each start a full set and crowd the machine. Taken when made,
// given back when destroyed.
class HelperShare {
 public:
  explicit HelperShare(std::size_t wanted) {
    const std::size_t all = conversionThreads() - 1;
    std::size_t used = inUse().load(std::memory_order_relaxed);
    do {
      count_ = used < all ? std::min(wanted, all - used) : 0;
    } while (count_ > 0 && !inUse().compare_exchange_weak(used, used + count_, std::memory_order_relaxed));
  }
  ~HelperShare() { inUse().fetch_sub(count_, std::memory_order_relaxed); }
  HelperShare(const HelperShare&) = delete;
  HelperShare& operator=(const HelperShare&) = delete;

  std::size_t count() const { return count_; }

 private:
  static std::atomic<std::size_t>& inUse() {
    static std::atomic<std::size_t> helpers{0};
    return helpers;
  }
  std::size_t count_ = 0;
};

// Calls task(chunk) for every chunk in [0, chunks), on the calling thread
// and the helpers of a HelperShare, handing chunks out one at a time.
// Rethrows the first exception a task threw once all have stopped. A thread
// that cannot be started leaves its share to the others.
template <typename Task>
void forEachChunk(std::size_t chunks, Task&& task) {
  if (chunks == 0) return;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&] {
    while (!failed.load(std::memory_order_relaxed)) {
      std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunks) return;
      try {
        task(chunk);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureLock);
        if (!failure) failure = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  };
  HelperShare helpers(chunks - 1);
  std::vector<std::thread> threads;
  try {
    threads.reserve(helpers.count());
    for (std::size_t i = 0; i < helpers.count(); ++i) threads.emplace_back(work);
  } catch (const std::exception&) {
    // No memory or no more threads: those started and this one do it all.
  }
  work();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quorlane::python

#endif  // QUORLANE_PYTHON_PARALLEL_CHUNKS_H
