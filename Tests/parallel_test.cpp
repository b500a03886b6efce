#include "support/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace quorlane {
namespace {

TEST(ParallelFor, CallsEveryIndexOnceWhateverTheThreadCount) {
  for (std::size_t threads : {1U, 2U, 7U, 64U}) {
    for (std::size_t count : {0U, 1U, 5U, 1000U}) {
      std::vector<std::atomic<int>> calls(count);
      parallelFor(count, [&](std::size_t index) { calls[index].fetch_add(1); }, threads);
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

TEST(ParallelFor, ThreadCountIsPositive) { EXPECT_GE(workerThreadCount(), 1U); }

}  // namespace
}  // namespace quorlane
