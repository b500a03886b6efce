// Work split over the machine's cores. Large readers, writers and sorts cut
// their input into ranges and hand them to parallelFor; everything else stays
// on the calling thread.
#ifndef QUORLANE_SUPPORT_PARALLEL_H
#define QUORLANE_SUPPORT_PARALLEL_H

#include <cstddef>
#include <type_traits>

namespace quorlane {

// How many threads a parallel pass may use: QUORLANE_THREADS when it names a
// positive number, else std::thread::hardware_concurrency() (at least 1).
// Read once per process.
std::size_t workerThreadCount();

namespace detail {
// The untyped engine behind parallelFor.
void runInParallel(std::size_t count, std::size_t threads, void (*call)(void* task, std::size_t index), void* task);
}  // namespace detail

// Calls task(index) once for every index in [0, count), spread over at most
// `threads` threads (the caller's among them; workerThreadCount() unless
// given), and returns when all are done. The threads are kept for the
// process after the first call, so a pass costs a wake-up, not a start.
// Indexes are handed out one at a time, so tasks of uneven size balance. The first exception a task throws
// is rethrown here once every thread has stopped; the indexes not yet
// started are then skipped. When a thread cannot be started (no memory, a
// process limit), the work goes on with the threads already running.
template <typename Task>
void parallelFor(std::size_t count, Task&& task, std::size_t threads = workerThreadCount()) {
  detail::runInParallel(
      count, threads,
      [](void* erased, std::size_t index) { (*static_cast<std::remove_reference_t<Task>*>(erased))(index); },
      const_cast<void*>(static_cast<const void*>(&task)));
}

}  // namespace quorlane

#endif  // QUORLANE_SUPPORT_PARALLEL_H
