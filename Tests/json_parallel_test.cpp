// The parallel JSON writer against the serial one, which is its reference:
// the same bytes for every value written to a file, the same
// refusal of values that nest too deeply (with nothing written), and the
// same error when the file cannot take the text. Then the fast reader
// (simdjson, in pieces on threads) against RapidJSON's, its reference: the
// same value or the same message for random, mutated and hostile texts.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/fast_reading.h"
#include "json/parallel_writing.h"
#include "quorlane/Json.h"
#include "quorlane/Value.h"

namespace quorlane {
namespace {

using namespace std::string_view_literals;
using json::detail::FastReading;
using json::detail::ParallelWriting;

// Never parallel: the serial writer.
const ParallelWriting kSerial{.minBytes = std::numeric_limits<std::size_t>::max(), .chunkBytes = 1, .threads = 1};

// Leaves of every kind, strings with what needs escaping.
Value randomLeaf(std::mt19937& random) {
  static const std::string_view kTexts[] = {"",
                                            "plain",
                                            "quote \" and \\ backslash",
                                            "tab\tnew\nline\x01",
                                            "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                                            "$tag",
                                            "\xED\xA0\x80 lone high",
                                            "low \xED\xB0\x80",
                                            "a\0b"};
  switch (random() % 12) {
    case 0: return Value::string(kTexts[random() % std::size(kTexts)]);
    case 1: return Value::integer(static_cast<std::int64_t>(random()) - (1LL << 31));
    case 2: return Value::unsignedInteger(std::numeric_limits<std::uint64_t>::max() - random());
    case 3: return Value::real(std::ldexp(static_cast<double>(random()), static_cast<int>(random() % 80) - 40));
    case 4: return Value::real(random() % 2 ? HUGE_VAL : std::nan(""));
    case 5: return Value::boolean(random() % 2 == 0);
    case 6: return Value::null();
    case 7: return Value::date({static_cast<double>(random()) / 7.0});
    case 8: return Url::withString("file:///tmp/a%20b.txt");
    case 9: {
      std::vector<std::uint8_t> bytes(random() % 5, 0xAB);
      return random() % 2 ? Value::data(bytes) : Value::descriptor(0x6C647420, bytes);
    }
    case 10: return Value::indexSet({0, 2, 5});
    default: return Value();  // no value: written as {"$nothing":true} at the top, null inside
  }
}

Value randomValue(std::mt19937& random, int depth) {
  if (depth == 0 || random() % 3 == 0) return randomLeaf(random);
  const std::size_t count = random() % 6;
  if (random() % 2) {
    ListBuilder list(count);
    for (std::size_t i = 0; i < count; ++i) list.append(randomValue(random, depth - 1));
    return list.build();
  }
  RecordBuilder record(count);
  static const std::string_view kKeys[] = {"a", "$b", "$$c", "d\"e", "caf\xC3\xA9"};
  for (std::size_t i = 0; i < count; ++i) record.set(kKeys[i % std::size(kKeys)], randomValue(random, depth - 1));
  return record.build();
}

Value randomList(std::mt19937& random, std::size_t items) {
  ListBuilder list(items);
  for (std::size_t i = 0; i < items; ++i) list.append(randomValue(random, 4));
  return list.build();
}

// `value` nested `levels` lists deep.
Value nested(Value value, std::size_t levels) {
  for (std::size_t i = 0; i < levels; ++i) value = makeList({value});
  return value;
}

struct FileWrite {
  json::WriteOutcome outcome;
  std::string text;
};

FileWrite writeToFile(const Value& value, std::size_t maxDepth) {
  FileWrite result;
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    ADD_FAILURE() << "no temporary file";
    return result;
  }
  result.outcome = json::encode(value, file, maxDepth);
  std::rewind(file);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) result.text.append(buffer, n);
  std::fclose(file);
  return result;
}

// The sizes that make every list of two or more items parallel, in chunks
// of about `chunkBytes`.
ParallelWriting forced(std::size_t chunkBytes, std::size_t threads) {
  return {.minBytes = 0, .chunkBytes = chunkBytes, .threads = threads};
}

TEST(JsonParallelWriter, WritesTheSerialWritersBytes) {
  std::mt19937 random(18);
  for (int round = 0; round < 60; ++round) {
    const Value value = randomList(random, random() % 200);
    std::string serialText;
    FileWrite serialFile;
    {
      const ScopedOverride<ParallelWriting> serial(kSerial);
      serialText = json::encode(value);
      serialFile = writeToFile(value, json::kMaxDepth);
    }
    ASSERT_TRUE(serialFile.outcome.ok());
    ASSERT_EQ(serialFile.text, serialText);
    for (std::size_t chunkBytes : {1, 40, 700}) {
      for (std::size_t threads : {2, 3, 8}) {
        const ParallelWriting sizes = forced(chunkBytes, threads);
        const ScopedOverride<ParallelWriting> parallel(sizes);
        FileWrite file = writeToFile(value, json::kMaxDepth);
        ASSERT_TRUE(file.outcome.ok());
        ASSERT_EQ(file.text, serialText) << "round " << round << ", chunks of " << chunkBytes << " bytes";
      }
    }
  }
}

TEST(JsonParallelWriter, TheDefaultSizesWriteALargeListAsTheSerialWriterDoes) {
  std::mt19937 random(5);
  const Value value = randomList(random, 120000);  // some 10 MB of text, past the threshold
  std::string serialText;
  {
    const ScopedOverride<ParallelWriting> serial(kSerial);
    serialText = json::encode(value);
  }
  ASSERT_GT(serialText.size(), ParallelWriting{}.minBytes);
  const ParallelWriting sizes{.threads = 4};
  const ScopedOverride<ParallelWriting> parallel(sizes);
  FileWrite file = writeToFile(value, json::kMaxDepth);
  EXPECT_TRUE(file.outcome.ok());
  EXPECT_EQ(file.text, serialText);
}

// A list within the depth limit, or one level past it, at the first item,
// in the middle or last; the special objects count their own level.
TEST(JsonParallelWriter, RefusesTooDeepAValueAsTheSerialWriterDoesAndWritesNothing) {
  constexpr std::size_t kLimit = 6;
  struct Case {
    const char* description;
    Value deepItem;
    bool tooDeep;
  };
  const Case cases[] = {
      {"lists up to the limit", nested(Value::integer(1), kLimit - 1), false},
      {"lists one past the limit", nested(Value::integer(1), kLimit), true},
      {"a date at the limit", nested(Value::date({0}), kLimit - 2), false},
      {"a date one past", nested(Value::date({0}), kLimit - 1), true},
      {"an index set at the limit", nested(Value::indexSet({1}), kLimit - 3), false},
      {"an index set one past", nested(Value::indexSet({1}), kLimit - 2), true},
      {"a string is no level", nested(Value::string("x"), kLimit - 1), false},
  };
  std::mt19937 random(3);
  for (const Case& c : cases) {
    for (std::size_t at : {0, 50, 99}) {
      ListBuilder items(100);
      for (std::size_t i = 0; i < 100; ++i) items.append(i == at ? c.deepItem : randomValue(random, 2));
      const Value value = items.build();
      FileWrite serial;
      {
        const ScopedOverride<ParallelWriting> serialSizes(kSerial);
        serial = writeToFile(value, kLimit);
      }
      const ParallelWriting sizes = forced(30, 4);
      const ScopedOverride<ParallelWriting> parallel(sizes);
      FileWrite file = writeToFile(value, kLimit);
      EXPECT_EQ(serial.outcome.tooDeep, c.tooDeep) << c.description << " at " << at;
      EXPECT_EQ(file.outcome.tooDeep, c.tooDeep) << c.description << " at " << at;
      EXPECT_EQ(file.text, serial.text) << c.description << " at " << at;
      if (c.tooDeep) {
        EXPECT_EQ(file.text, "") << c.description << " at " << at;
      }
    }
  }
}

TEST(JsonParallelWriter, AFullDeviceGivesTheSerialWritersError) {
  std::mt19937 random(9);
  const Value value = randomList(random, 3000);
  for (const ParallelWriting& sizes : {kSerial, forced(1, 4), forced(5000, 3)}) {
    const ScopedOverride<ParallelWriting> in(sizes);
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    json::WriteOutcome outcome = json::encode(value, full, json::kMaxDepth);
    std::fclose(full);
    EXPECT_FALSE(outcome.tooDeep);
    EXPECT_EQ(outcome.error, std::error_code(ENOSPC, std::generic_category())) << "threads " << sizes.threads;
  }
}

// Rows made one after another and then shuffled, as a sort leaves them:
// on one thread such a list is formatted in memory order and copied out in
// its own. Among the rows: items held in their handles, rows that nest, and
// one text larger than the writer's buffer.
Value shuffledRows(std::mt19937& random, std::size_t count) {
  std::vector<Value> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    switch (i % 7) {
      case 0: rows.push_back(Value::integer(static_cast<std::int64_t>(i))); break;
      case 1: rows.push_back(Value::string("short")); break;
      case 2: rows.push_back(randomValue(random, 3)); break;
      default:
        rows.push_back(makeList({Value::integer(static_cast<std::int64_t>(i)),
                                 Value::string("a longer text, \"quoted\""), randomLeaf(random)}));
    }
  }
  rows[count / 3] = Value::string(std::string(3 << 20, 'x'));
  std::shuffle(rows.begin(), rows.end(), random);
  ListBuilder list(count);
  for (Value& row : rows) list.append(std::move(row));
  return list.build();
}

TEST(JsonMemoryOrderWriter, ShuffledRowsGiveTheSerialWritersBytes) {
  std::mt19937 random(21);
  const Value value = shuffledRows(random, 90000);
  const ScopedOverride<ParallelWriting> serial(kSerial);
  const std::string expected = json::encode(value);
  FileWrite file = writeToFile(value, json::kMaxDepth);
  EXPECT_TRUE(file.outcome.ok());
  EXPECT_EQ(file.text.size(), expected.size());
  EXPECT_TRUE(file.text == expected) << "the texts differ";
}

TEST(JsonMemoryOrderWriter, RefusesTooDeepARowAnywhereAndWritesNothing) {
  constexpr std::size_t kLimit = 6;
  std::mt19937 random(22);
  const Value rows = shuffledRows(random, 90000);
  const ScopedOverride<ParallelWriting> serial(kSerial);
  for (std::size_t at : {std::size_t(0), std::size_t(45000), std::size_t(89999)}) {
    for (std::size_t levels : {kLimit - 1, kLimit}) {
      ListBuilder list(rows.ifList()->size());
      for (std::size_t i = 0; i < rows.ifList()->size(); ++i)
        list.append(i == at ? nested(Value::integer(1), levels) : (*rows.ifList())[i]);
      FileWrite file = writeToFile(list.build(), kLimit);
      const bool tooDeep = levels + 1 > kLimit;  // the row's lists under the list
      EXPECT_EQ(file.outcome.tooDeep, tooDeep) << levels << " levels at " << at;
      if (tooDeep) {
        EXPECT_EQ(file.text, "") << levels << " levels at " << at;
      }
    }
  }
}

// The memory-order writer holds the whole text at once; where the memory
// for that is not there, the list goes out in its own order through the
// writer's buffer. A child process gets an address-space limit with a few
// megabytes of room, too little for a second copy of a 25 MB text.
TEST(JsonMemoryOrderWriter, WithoutRoomForTheWholeTextWritesInListOrder) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers cannot run within a small address space";
#endif
  std::mt19937 random(23);
  const Value value = shuffledRows(random, 400000);
  const ScopedOverride<ParallelWriting> serial(kSerial);
  const std::string expected = json::encode(value);
  ASSERT_GT(expected.size(), std::size_t(20) << 20);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t(8) << 20);
    const rlimit limit{room, room};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    try {
      const json::WriteOutcome outcome = json::encode(value, file, json::kMaxDepth);
      _exit(outcome.ok() ? 0 : outcome.tooDeep ? 1 : 2);
    } catch (...) {
      _exit(4);  // std::bad_alloc: no room for the writer either
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::rewind(file);
  std::string text;
  char chunk[1 << 16];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  std::fclose(file);
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected) << "the texts differ";
}

// What a reading gave, as text: the error, or the value written again
// (which tells -0.0 from 0.0, and a NaN date from none).
std::string outcomeOf(const json::DecodeResult& result) {
  if (!result.ok()) return "error: " + result.error;
  const ScopedOverride<ParallelWriting> serial(kSerial);
  return json::encode(result.value);
}

// The fast reader on every text, cut into pieces of about `pieceBytes`.
FastReading fastOn(std::size_t pieceBytes, std::size_t threads) {
  return {.parallelBytes = 0, .pieceBytes = pieceBytes, .threads = threads};
}

void expectSameReading(std::string_view text, const std::string& description, std::size_t maxDepth = json::kMaxDepth) {
  const std::string expected = outcomeOf(json::detail::decodeWithRapidJson(text, maxDepth));
  {
    const FastReading oneThread{.threads = 1};  // the table reader, then RapidJSON
    const ScopedOverride<FastReading> fast(oneThread);
    ASSERT_EQ(outcomeOf(json::decode(text, maxDepth)), expected) << description << " on one thread";
  }
  for (std::size_t pieceBytes : {1, 9, 100, 1 << 20}) {
    for (std::size_t threads : {2, 5}) {
      const FastReading sizes = fastOn(pieceBytes, threads);
      const ScopedOverride<FastReading> fast(sizes);
      ASSERT_EQ(outcomeOf(json::decode(text, maxDepth)), expected)
          << description << " in pieces of " << pieceBytes << " with " << threads << " threads";
    }
  }
}

TEST(JsonFastReader, ReadsWhatTheWriterWritesAsTheReferenceDoes) {
  std::mt19937 random(21);
  for (int round = 0; round < 60; ++round) {
    const Value value = randomList(random, random() % 60);
    const ScopedOverride<ParallelWriting> serial(kSerial);
    expectSameReading(json::encode(value), "round " + std::to_string(round));
  }
}

// Texts the fast path must refuse, or read exactly as the reference, each
// alone and as items among others, so that the pieces cut around them.
TEST(JsonFastReader, HostileTextsGiveTheReferencesValueOrMessage) {
  const std::string_view items[] = {
      "\"plain\"",
      "\"a\\u0000b\"",
      std::string_view("\"raw\0NUL\"", 10),
      "\"\\ud800\"",
      "\"\\udc00 low\"",
      "\"\\ud800\\ud800\"",
      "\"\\ud83d\\ude00\"",
      "\"\xED\xA0\x80 encoded surrogate\"",
      "\"\xC3\x28 bad UTF-8\"",
      "\"\xEF\xBB\xBF\"",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "123456789012345678901234567890",
      "-0",
      "-0.0",
      "1e400",
      "-1e-400",
      "0.1e-320",
      "{\"$date\":\"2024-05-01T12:00:00+02:00\"}",
      "{\"$date\":\"2024-02-30T12:00:00Z\"}",
      "{\"$nothing\":true}",
      "{\"$real\":\"nan\"}",
      "{\"$url\":\"not a url\"}",
      "{\"$indexSet\":[0,2,-1]}",
      "{\"$descriptor\":\"ldt \",\"data\":\"00ff\"}",
      "{\"$$key\":1,\"$bad\":2}",
      "{\"$key\":1}",
      "{\"a\":1,\"a\":2}",
      "[[],{},[[]]]",
      "\"tab\tinside\"",
      "[1,]",
      "{\"a\" 1}",
      "\"comma, [bracket] {brace} \\\" quote\"",
      "\"\\\\\"",
  };
  for (std::string_view item : items) {
    ASSERT_NO_FATAL_FAILURE(expectSameReading(item, "alone: " + std::string(item)));
    std::string many = "[";
    for (int i = 0; i < 12; ++i) {
      if (i > 0) many += i % 3 ? "," : " ,\n ";
      many += i % 4 == 2 ? std::string(item) : "[\"row\"," + std::to_string(i) + ",\"\\\"]\"]";
    }
    many += "] ";
    ASSERT_NO_FATAL_FAILURE(expectSameReading(many, "among others: " + std::string(item)));
  }
  const std::string_view texts[] = {
      "",
      " ",
      "[",
      "]",
      "[]",
      "[ ]",
      "  [1] ",
      "[1]]",
      "[1] [2]",
      "\xEF\xBB\xBF[1]",
      "[1]x",
      std::string_view("[1]\0", 4),
      "{\"a\":[1,2],\"b\":{\"c\":[3]}}",
      "5",
      "\"top\"",
      "null",
      "[1,,2]",
      "[,1]",
      "[\"a\\\\\",\"b\"]",
  };
  for (std::string_view text : texts) ASSERT_NO_FATAL_FAILURE(expectSameReading(text, std::string(text)));
}

// Nesting at the limit and one past, as lists, records and special objects
// (a special object is a level of its own), alone and among other items.
TEST(JsonFastReader, DepthLimitsAsTheReference) {
  constexpr std::size_t kLimit = 40;
  auto nestedText = [](std::size_t levels, std::string_view inner, bool records) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += records ? "{\"k\":" : "[";
    text += inner;
    for (std::size_t i = 0; i < levels; ++i) text += records ? "}" : "]";
    return text;
  };
  for (std::size_t levels : {kLimit - 2, kLimit - 1, kLimit, kLimit + 1}) {
    for (bool records : {false, true}) {
      for (std::string_view inner : {"1"sv, "{\"$date\":\"2024-05-01T12:00:00Z\"}"sv, "{\"$indexSet\":[1]}"sv}) {
        const std::string deep = nestedText(levels, inner, records);
        const std::string description =
            std::to_string(levels) + " levels of " + (records ? "records" : "lists") + " around " + std::string(inner);
        ASSERT_NO_FATAL_FAILURE(expectSameReading(deep, description, kLimit));
        const std::string among = "[1," + nestedText(levels - 1, inner, records) + ",2]";
        ASSERT_NO_FATAL_FAILURE(expectSameReading(among, "among others: " + description, kLimit));
      }
    }
  }
  // Past the host's own limit, which simdjson is set up for.
  ASSERT_NO_FATAL_FAILURE(expectSameReading(nestedText(json::kMaxDepth, "1", false), "the host's limit"));
  ASSERT_NO_FATAL_FAILURE(expectSameReading(nestedText(json::kMaxDepth + 1, "1", false), "past the host's limit"));
}

// Valid texts with a few bytes changed to what matters to the cuts: quotes,
// backslashes, brackets, commas, NUL, a byte beyond ASCII.
TEST(JsonFastReader, MutatedTextsAsTheReference) {
  std::mt19937 random(44);
  const char replacements[] = {'"', '\\', '[', ']', '{', '}', ',', '\0', ' ', '1', '\xC3'};
  for (int round = 0; round < 150; ++round) {
    std::string text;
    {
      const ScopedOverride<ParallelWriting> serial(kSerial);
      text = json::encode(randomList(random, 1 + random() % 20));
    }
    for (int m = static_cast<int>(random() % 3); m >= 0; --m)
      text[random() % text.size()] = replacements[random() % std::size(replacements)];
    ASSERT_NO_FATAL_FAILURE(expectSameReading(text, "round " + std::to_string(round) + ": " + text));
  }
}

}  // namespace
}  // namespace quorlane
