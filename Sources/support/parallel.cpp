#include "support/parallel.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace quorlane {

namespace {

std::size_t readThreadCount() {
  if (const char* setting = std::getenv("QUORLANE_THREADS")) {
    char* end = nullptr;
    const unsigned long long wanted = std::strtoull(setting, &end, 10);
    if (end != setting && *end == '\0' && wanted > 0) return static_cast<std::size_t>(wanted);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

}  // namespace

std::size_t workerThreadCount() {
  static const std::size_t count = readThreadCount();
  return count;
}

namespace detail {

void runInParallel(std::size_t count, std::size_t threads, void (*call)(void* task, std::size_t index), void* task) {
  if (count == 0) return;
  if (threads > count) threads = count;
  if (threads <= 1) {
    for (std::size_t index = 0; index < count; ++index) call(task, index);
    return;
  }

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr firstFailure;
  std::mutex failureLock;
  auto work = [&] {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
      if (index >= count) return;
      try {
        call(task, index);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failureLock);
        if (!firstFailure) firstFailure = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
        return;
      }
    }
  };

  std::vector<std::thread> helpers;
  try {
    helpers.reserve(threads - 1);
    for (std::size_t started = 1; started < threads; ++started) helpers.emplace_back(work);
  } catch (const std::bad_alloc&) {
    // Fewer threads than asked for: the ones running share the work.
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace detail

}  // namespace quorlane
