#include "support/parallel.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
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

// Each thread that allocates gets a heap of its own from glibc, which
// reserves 64 MiB of address space, beside its stack. Under an address-space
// limit (ulimit -v) those reservations alone could exhaust it on a result
// that one thread can make, so the extra threads may take at most a quarter
// of the limit.
constexpr std::size_t kThreadStackBytes = std::size_t{8} << 20;
constexpr std::size_t kAddressSpacePerThread = (std::size_t{64} << 20) + kThreadStackBytes;

std::size_t threadsTheAddressLimitAllows() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::size_t>::max();
  return 1 + static_cast<std::size_t>(limit.rlim_cur / 4 / kAddressSpacePerThread);
}

// Starts a thread with a stack of its own size rather than the default,
// which follows the main thread's limit (ulimit -s) and may be a few
// kilobytes. The thread runs run(argument); detached ones are never joined.
bool launchThread(void* (*run)(void*), void* argument, bool detached, pthread_t* thread) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kThreadStackBytes);
  if (detached) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  const bool started = pthread_create(thread, &attributes, run, argument) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

// One call of parallelFor: the indexes still to hand out and the first
// failure. Lives on the caller's stack until every thread has left it.
class Job {
 public:
  Job(std::size_t count, void (*call)(void*, std::size_t), void* task) : count_(count), call_(call), task_(task) {}

  // Takes indexes until none are left or a task has failed.
  void work() {
    for (;;) {
      if (failed_.load(std::memory_order_relaxed)) return;
      const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
      if (index >= count_) return;
      try {
        call_(task_, index);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failureLock_);
        if (!firstFailure_) firstFailure_ = std::current_exception();
        failed_.store(true, std::memory_order_relaxed);
        return;
      }
    }
  }

  void rethrowFailure() const {
    if (firstFailure_) std::rethrow_exception(firstFailure_);
  }

 private:
  const std::size_t count_;
  void (*const call_)(void*, std::size_t);
  void* const task_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex failureLock_;
  std::exception_ptr firstFailure_;
};

// Threads kept for the life of the process, so that a parallel pass costs a
// wake-up rather than starting and joining threads (about a millisecond on
// a busy machine, more than many passes take). One job runs on the pool at
// a time; a caller that finds it busy (another thread's pass, or a task that
// itself calls parallelFor) gets threads of its own instead.
class WorkerPool {
 public:
  // Runs the job with at most `helpers` pool threads beside the caller.
  // Returns false, having done nothing, when the pool is busy.
  bool tryRun(Job& job, std::size_t helpers) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (current_ != nullptr) return false;
    startThreads(helpers);
    current_ = &job;
    helpersWanted_ = helpers;
    helpersJoined_ = 0;
    ++generation_;
    lock.unlock();
    wake_.notify_all();

    job.work();

    lock.lock();
    current_ = nullptr;  // no thread joins the job after this
    left_.wait(lock, [this] { return inside_ == 0; });
    return true;
  }

 private:
  // Starts threads until there are `wanted`, as far as the system allows.
  void startThreads(std::size_t wanted) {
    while (threads_ < wanted) {
      pthread_t thread{};
      const auto serveThePool = [](void* self) -> void* {
        static_cast<WorkerPool*>(self)->serve();
        return nullptr;
      };
      // Fewer threads than asked for: the ones running share the work.
      if (!launchThread(serveThePool, this, /*detached=*/true, &thread)) return;
      ++threads_;
    }
  }

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Threads start with the lock held, just before the job they were
    // started for is counted, and run only once it has been: the generation
    // before it is the one they have seen.
    std::uint64_t seen = generation_ - 1;
    for (;;) {
      wake_.wait(lock, [&] { return current_ != nullptr && generation_ != seen; });
      seen = generation_;
      if (helpersJoined_ >= helpersWanted_) continue;
      ++helpersJoined_;
      ++inside_;
      Job* job = current_;
      lock.unlock();
      job->work();
      lock.lock();
      if (--inside_ == 0) left_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable left_;
  Job* current_ = nullptr;
  std::uint64_t generation_ = 0;
  std::size_t helpersWanted_ = 0;
  std::size_t helpersJoined_ = 0;
  std::size_t inside_ = 0;
  std::size_t threads_ = 0;
};

// The pool is made on first use and never destroyed: its threads wait on it
// until the process ends. A child of fork() has none of its parent's
// threads, so it starts a pool of its own.
std::atomic<WorkerPool*> pool{nullptr};
std::once_flag forkHandlerInstalled;

WorkerPool& workerPool() {
  std::call_once(forkHandlerInstalled,
                 [] { pthread_atfork(nullptr, nullptr, [] { pool.store(nullptr, std::memory_order_relaxed); }); });
  WorkerPool* existing = pool.load(std::memory_order_acquire);
  if (existing != nullptr) return *existing;
  auto* made = new WorkerPool;
  if (pool.compare_exchange_strong(existing, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *existing;
}

// Threads started for one job and joined at its end.
void runOnOwnThreads(Job& job, std::size_t helpers) {
  std::vector<pthread_t> started;
  try {
    started.reserve(helpers);
  } catch (const std::bad_alloc&) {
    helpers = 0;
  }
  const auto workOnTheJob = [](void* job) -> void* {
    static_cast<Job*>(job)->work();
    return nullptr;
  };
  for (std::size_t index = 0; index < helpers; ++index) {
    pthread_t thread{};
    if (!launchThread(workOnTheJob, &job, /*detached=*/false, &thread)) break;
    started.push_back(thread);
  }
  job.work();
  for (pthread_t thread : started) pthread_join(thread, nullptr);
}

}  // namespace

std::size_t workerThreadCount() {
  static const std::size_t count = std::min(readThreadCount(), threadsTheAddressLimitAllows());
  return count;
}

namespace detail {

void runInParallel(std::size_t count, std::size_t threads, void (*call)(void* task, std::size_t index), void* task) {
  if (count == 0) return;
  static const std::size_t allowed = threadsTheAddressLimitAllows();
  threads = std::min({threads, count, allowed});
  if (threads <= 1) {
    for (std::size_t index = 0; index < count; ++index) call(task, index);
    return;
  }
  Job job(count, call, task);
  const std::size_t helpers = threads - 1;
  if (!workerPool().tryRun(job, helpers)) runOnOwnThreads(job, helpers);
  job.rethrowFailure();
}

}  // namespace detail

}  // namespace quorlane
