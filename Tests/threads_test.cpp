// The library holds no state: every family called from 16 threads at once on
// shared argument values gives what one thread alone gives. Run under
// ThreadSanitizer by `./dev test`.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "TVQFord.h"
#include "quorlane/Operations.h"

namespace quorlane {
namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 200;

struct Call {
  std::string selector;
  std::vector<Argument> arguments;
};

// Calls that every thread makes, on values that all threads share.
std::vector<Call> sharedCalls() {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  Value shared = makeList({Value::date({1000.5}), Url::withString("file:///tmp/a%20b"), Value::data(bytes),
                           makeList({Value::descriptor(kTypeLongDateTime, bytes), Value::string("shared text")})});
  Value forded = TVQFord::fordIn(shared);
  std::vector<Call> calls = {
      {"fordIn:", {shared}},
      {"fordOut:", {forded}},
      {"fordIn:options:", {shared, std::int64_t{5}}},
      {"fordOut:options:", {forded, std::int64_t{2}}},
      {"description", {}},
      // File references and file information.
      {"URLFrom:", {Value::string("~/")}},
      {"HFSPathFromURL:", {Url::fileUrlWithPath(QUORLANE_SOURCE_DIR)}},
      {"TVQ_fordURLFromHFSPath:", {Value::string("Startup:tmp:")}},
      {"infoForFile:", {Value::string(QUORLANE_SOURCE_DIR "/README.md")}},
      {"sizeInfoForFile:", {Value::string(QUORLANE_SOURCE_DIR "/Headers")}},
      // Image metadata.
      {"metadataFromImage:error:", {Value::string(QUORLANE_SOURCE_DIR "/Fuzz/corpus/image_metadata/seed.jpg")}},
  };
  return calls;
}

TEST(Threads, EveryFamilyFromSixteenThreadsAtOnce) {
  std::vector<Call> calls = sharedCalls();
  std::vector<Value> expected;
  for (const Call& call : calls) {
    const Operation* op = findOperation(call.selector);
    ASSERT_NE(op, nullptr) << call.selector;
    Error error;
    expected.push_back(op->invoke(call.arguments, &error));
  }
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
          const Call& call = calls[(i + t) % calls.size()];
          Error error;
          Value result = findOperation(call.selector)->invoke(call.arguments, &error);
          if (!(result == expected[(i + t) % calls.size()])) ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quorlane
