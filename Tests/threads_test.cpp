// The library holds no state: every family called from 16 threads at once on
// shared argument values gives what one thread alone gives. Run under
// ThreadSanitizer by `./dev test`.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "quorlane/Operations.h"
#include "quorlane/TVQFord.h"

namespace quorlane {
namespace {

// Sixteen threads times 25 rounds times the 28 calls below makes 11,200 invocations. The list is
// longer than the thread count, so each thread starts on a different call.
constexpr int kThreads = 16;
constexpr int kRounds = 25;

// One invocation: the selector is looked up with findOperation, and the arguments are handed over
// by const reference. The same Call object therefore serves the single-threaded pass and every
// thread.
struct Call {
  std::string selector;
  std::vector<Argument> arguments;
};

// Calls that every thread makes, on values that all threads share.
std::vector<Call> sharedCalls() {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A copy of a Value shares its object, so the calls that hold this list, and the threads that
  // run them, reach the same underlying objects.
  Value shared = makeList({Value::date({1000.5}), Url::withString("file:///tmp/a%20b"), Value::data(bytes),
                           makeList({Value::descriptor(kTypeLongDateTime, bytes), Value::string("shared text")})});
  // Forded once, before any thread starts, so the two fordOut calls have a fixed input and do not
  // depend on a fordIn call made by another thread.
  Value forded = TVQFord::fordIn(shared);
  Value table =
      makeList({makeList({Value::integer(1), Value::string("file10"), Value::null()}),
                makeList({Value::integer(2), Value::string("file9"), Value::string("a longer string here")})});
  std::vector<Call> calls = {
      {"fordIn:", {shared}},
      {"fordOut:", {forded}},
      {"fordIn:options:", {shared, std::int64_t{5}}},
      {"fordOut:options:", {forded, std::int64_t{2}}},
      {"description", {}},
      // Dates from text and math.
      {"datesFromStrings:format:",
       {makeList({Value::string("2024-05-01"), Value::string("x")}), Value::string("yyyy-MM-dd")}},
      {"TVQ_fordDateFromString:", {Value::string("2024-03-31 02:30:00")}},
      {"asinValueOf:", {makeList({Value::real(2), Value::real(0.5)})}},
      {"logValueOf:", {Value::integer(0)}},
      // Text.
      {"arrayFromCSV:commaIs:", {Value::string("a,\"b,c\"\nd,e\r\n"), Value::string(",")}},
      {"arrayFromTSV:", {Value::string("a\tb\nc")}},
      {"stringFrom:modification:", {Value::string("It's the '90s"), std::int64_t{2}}},
      {"stringFrom:modification:", {Value::string("hello"), std::int64_t{1}}},
      {"stringFrom:ICUTransform:inverse:",
       {Value::string("Stra\xC3\x9F"
                      "e"),
        Value::string("Any-Upper"), false}},
      {"TVQ_replaceMatchesIn:usingPattern:withString:",
       {Value::string("2024-05-01"), Value::string("(\\d+)-(\\d+)"), Value::string("$2/$1")}},
      // Lists and tables.
      {"colsToRowsIn:error:", {table}},
      {"subarraysIn:paddedWith:error:", {makeList({makeList({Value::integer(1)}), table}), Value::null()}},
      {"subarraysIn:sortedByIndexes:ascending:sortTypes:error:",
       {table, makeList({Value::integer(1)}), makeList({Value::boolean(false)}),
        makeList({Value::string("localizedStandardCompare:")})}},
      {"arrayByFullyFlattening:", {makeList({table, shared})}},
      {"arrayByDeletingBlanksIn:", {makeList({Value::string(""), makeList({}), table})}},
      {"indexesOfItem:inArray:inverting:",
       {Value::integer(1), makeList({Value::integer(1), Value::real(1.0), table}), true}},
      {"sumMaxMinOf:error:", {makeList({Value::integer(3), Value::real(-1.5), Value::integer(7)})}},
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

// The results of one thread are recorded first, and every later result must equal the recorded one
// at the same index. The selectors are looked up again in the threads, so the lookup is exercised
// concurrently too.
TEST(Threads, EveryFamilyFromSixteenThreadsAtOnce) {
  std::vector<Call> calls = sharedCalls();
  std::vector<Value> expected;
  for (const Call& call : calls) {
    const Operation* op = findOperation(call.selector);
    // Stops the test on an unknown selector before any thread exists. The threads dereference the
    // lookup without a check and rely on this.
    ASSERT_NE(op, nullptr) << call.selector;
    Error error;
    expected.push_back(op->invoke(call.arguments, &error));
  }
  // One slot for each thread, and the vector is not resized while they run, so the counters need
  // neither a lock nor atomics.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The rest is
    // captured by reference and must outlive the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
          // Each thread walks the list from its own starting point, so different operations
          // overlap. With 28 calls, thread 3 at i = 27 takes (27 + 3) % 28 = 2.
          const Call& call = calls[(i + t) % calls.size()];
          Error error;
          Value result = findOperation(call.selector)->invoke(call.arguments, &error);
          if (!(result == expected[(i + t) % calls.size()])) ++mismatches[t];
        }
      }
    });
  }
  // Joining comes before the counters are read: it makes each thread's writes visible here and
  // keeps the captured locals alive until the last use.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quorlane
