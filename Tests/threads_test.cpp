// The library holds no state: every family called from 16 threads at once on
// shared argument values gives what one thread alone gives. Run under
// ThreadSanitizer by `./dev test`.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "../Fuzz/registry_arguments.h"
#include "../Fuzz/registry_invariants.h"

#include "quorlane/Operations.h"
#include "quorlane/TVQFord.h"

namespace quorlane {
namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 25;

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

// Every operation but the clicks and openHeaderFile, on arguments that the
// registry fuzzer's generator makes: each thread calls every shared call,
// in its own order, under the fuzzer's invariants, and makes and checks
// calls of its own besides, so that the generator and the checks run from
// all threads too. Pure operations must give what one thread gave.
TEST(Threads, EveryOperationOnGeneratedArgumentsFromSixteenThreads) {
  // Small values: every call runs sixteen times over under ThreadSanitizer.
  fuzz::Limits limits;
  limits.maxDepth = 2000;
  limits.maxLongItems = 2000;
  limits.maxTextBytes = 4096;
  constexpr int kCallsPerOperation = 4;
  constexpr int kOwnCalls = 40;

  auto randomBytes = [](std::mt19937& random) {
    std::vector<std::uint8_t> bytes(512);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
  };
  struct Shared {
    const Operation* op;
    std::vector<Argument> arguments;
    Value expected;
  };
  std::vector<Shared> calls;
  std::mt19937 random(2024);
  for (const Operation* op : fuzz::fuzzedOperations()) {
    for (int i = 0; i < kCallsPerOperation; ++i) {
      std::vector<std::uint8_t> bytes = randomBytes(random);
      fuzz::Bytes in(bytes.data(), bytes.size());
      fuzz::ArgumentMaker maker(in, fuzz::ScratchTree::get(), limits);
      std::vector<Argument> arguments = maker.argumentsFor(*op);
      Error slot;
      Value expected = op->invoke(arguments, &slot);
      calls.push_back({op, std::move(arguments), std::move(expected)});
    }
  }
  ASSERT_EQ(calls.size(), fuzz::fuzzedOperations().size() * kCallsPerOperation);

  std::mutex mutex;
  std::vector<std::string> broken;
  auto report = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    if (broken.size() < 20) broken.push_back(what);
  };
  fuzz::CheckOptions options;
  options.timeBound = false;  // sixteen threads share the cores, under a sanitizer
  options.failed = [&](const std::string& what, const std::string&) { report(what); };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      fuzz::CallChecker checker(options);
      for (std::size_t i = 0; i < calls.size(); ++i) {
        const Shared& call = calls[(i * 7 + std::size_t(t) * 29) % calls.size()];
        fuzz::CallOutcome outcome = checker.check(*call.op, call.arguments, (i + t) % 2);
        // A regex that ran out of time on one run may finish on another.
        bool gaveUp = fuzz::runsRegex(call.op->selector) && (outcome.result.isNothing() || call.expected.isNothing());
        if (fuzz::isPure(call.op->selector) && !gaveUp && !fuzz::equivalent(outcome.result, call.expected))
          report(std::string(call.op->selector) + ": another result on thread " + std::to_string(t));
      }
      std::mt19937 own(std::uint32_t(t) + 1);
      for (int i = 0; i < kOwnCalls; ++i) {
        std::vector<std::uint8_t> bytes = randomBytes(own);
        fuzz::runRegistryInput(bytes.data(), bytes.size(), checker, limits);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const std::string& what : broken) ADD_FAILURE() << what;

  // Every fuzzed operation ran.
  for (const Operation* op : fuzz::fuzzedOperations())
    EXPECT_GE(fuzz::callCounts()[fuzz::operationIndex(*op)].load(), std::uint64_t{kThreads} * kCallsPerOperation)
        << op->selector;
}

}  // namespace
}  // namespace quorlane
