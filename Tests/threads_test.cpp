// The library holds no state: every family called from 16 threads at once on
// shared argument values gives what one thread alone gives, for a few typical
// calls and for the hostile calls of the registry fuzz target, which reach
// every operation but the clicks. Run under ThreadSanitizer by `./dev test`.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quorlane/Json.h"
#include "quorlane/Operations.h"
#include "quorlane/TVQFord.h"
#include "registry_calls.h"
#include "scratch_tree.h"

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

// The calls of the registry fuzz target made from a fixed run of bytes:
// kCallsPerOperation for each operation but the clicks. Calls that take
// longer than kSlowestCall alone are left out, so that the run stays short
// under ThreadSanitizer; every operation keeps at least one.
constexpr int kCallsPerOperation = 12;
constexpr auto kSlowestCall = std::chrono::milliseconds(40);

struct TimedCall {
  fuzz::Call call;
  Value expected;
  bool repeatable = true;  // the result depends on the arguments alone
};

// Equal, or (for values holding a NaN date, which equals no date) of the
// same JSON text.
bool sameResult(const Value& a, const Value& b) {
  return a == b || (fuzz::holdsNanDate(a) && fuzz::holdsNanDate(b) && json::encode(a) == json::encode(b));
}

std::vector<TimedCall> registryCalls() {
  std::vector<TimedCall> calls;
  std::uint32_t seed = 2027;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const auto& ops = fuzz::operationsUnderTest();
  for (std::size_t op = 0; op < ops.size(); ++op) {
    std::size_t kept = 0;
    for (int attempt = 0; attempt < 4 * kCallsPerOperation && kept < kCallsPerOperation; ++attempt) {
      std::vector<std::uint8_t> bytes(8 + next() % 120);
      bytes[0] = static_cast<std::uint8_t>(op);
      for (std::size_t i = 1; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(next() >> 24);
      fuzz::Input input(bytes.data(), bytes.size());
      TimedCall timed{fuzz::makeCall(input), Value()};
      std::string_view selector = timed.call.operation->selector;
      // Access times move as files are read, and searches that give up on
      // their time limit give no value.
      timed.repeatable = selector != "infoForFile:" && selector != "TVQ_replaceMatchesIn:usingPattern:withString:" &&
                         selector != "stringFrom:modification:";
      Error error;
      auto started = std::chrono::steady_clock::now();
      timed.expected = timed.call.operation->invoke(timed.call.arguments, &error);
      if (kept > 0 && std::chrono::steady_clock::now() - started > kSlowestCall) continue;
      calls.push_back(std::move(timed));
      ++kept;
    }
  }
  return calls;
}

TEST(Threads, EveryOperationButTheClicksOnHostileArgumentsFromSixteenThreads) {
  fuzz::ScratchServices services;
  platform::ScopedSystemServices scoped(services);
  std::vector<TimedCall> calls = registryCalls();
  std::set<std::string_view> reached;
  for (const TimedCall& c : calls) reached.insert(c.call.operation->selector);
  for (const Operation* op : fuzz::operationsUnderTest()) EXPECT_TRUE(reached.count(op->selector)) << op->selector;

  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < calls.size(); ++i) {
        // Each thread starts elsewhere, so that every call overlaps others.
        const TimedCall& c = calls[(i + static_cast<std::size_t>(t) * calls.size() / kThreads) % calls.size()];
        Error error;
        Value result = c.call.operation->invoke(c.call.arguments, &error);
        if (c.repeatable && !sameResult(result, c.expected)) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  EXPECT_GT(services.opened.load(), 0u) << "openHeaderFile found the scratch bundle";
}

}  // namespace
}  // namespace quorlane
