#include "support/parallel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorlane {
namespace {

TEST(ParallelFor, CallsEveryIndexOnceWhateverTheThreadCount) {
  for (std::size_t threads : {1U, 2U, 7U, 64U}) {
    for (std::size_t count : {0U, 1U, 5U, 1000U}) {
      std::vector<std::atomic<int>> calls(count);
      parallelFor(
          count, [&](std::size_t index) { calls[index].fetch_add(1); }, threads);
      for (std::size_t index = 0; index < count; ++index) {
        EXPECT_EQ(calls[index].load(), 1) << "threads " << threads << ", count " << count << ", index " << index;
      }
    }
  }
}

TEST(ParallelFor, RethrowsTheFirstFailureAfterEveryThreadStops) {
  std::atomic<int> running{0};
  EXPECT_THROW(parallelFor(
                   10'000,
                   [&](std::size_t index) {
                     running.fetch_add(1);
                     if (index == 3) throw std::runtime_error("task 3");
                     running.fetch_sub(1);
                   },
                   8),
               std::runtime_error);
  // Only the failed task is left counted: no thread is still inside a task.
  EXPECT_EQ(running.load(), 1);
}

TEST(ParallelFor, NestedAndConcurrentCallsFinish) {
  // A task that itself calls parallelFor, and several threads calling it at
  // once, find the kept threads busy and must still finish every index.
  std::atomic<int> inner{0};
  parallelFor(
      8,
      [&](std::size_t) {
        parallelFor(
            100, [&](std::size_t) { inner.fetch_add(1); }, 4);
      },
      4);
  EXPECT_EQ(inner.load(), 800);

  std::atomic<int> total{0};
  std::vector<std::thread> callers;
  for (int caller = 0; caller < 6; ++caller) {
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round)
        parallelFor(
            64, [&](std::size_t) { total.fetch_add(1); }, 5);
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(total.load(), 6 * 50 * 64);
}

TEST(ParallelFor, WorksInAChildOfFork) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a threaded process";
#endif
  parallelFor(
      16, [](std::size_t) {}, 4);  // the parent's pool is running
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    std::atomic<int> calls{0};
    parallelFor(
        1000, [&](std::size_t) { calls.fetch_add(1); }, 4);
    _exit(calls.load() == 1000 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The threads a pass starts must take part in that same pass: a fault here
// left the first pass of every process on the calling thread alone. A child
// of fork has a pool of its own, so its first pass is one that starts
// threads. Each of the two tasks waits for the other to begin, which only
// two threads at once can satisfy (it gives up after ten seconds).
TEST(ParallelFor, TheFirstPassRunsOnSeveralThreads) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer cannot start threads in the child of a threaded process";
#endif
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    std::atomic<int> begun{0};
    std::atomic<bool> metTheOther{true};
    parallelFor(
        2,
        [&](std::size_t) {
          begun.fetch_add(1);
          const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (begun.load() < 2) {
            if (std::chrono::steady_clock::now() > giveUp) {
              metTheOther = false;
              return;
            }
            std::this_thread::yield();
          }
        },
        2);
    _exit(metTheOther.load() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the two tasks of the first pass ran one after the other";
}

TEST(ParallelFor, ThreadCountIsPositive) { EXPECT_GE(workerThreadCount(), 1U); }

}  // namespace
}  // namespace quorlane
