// The host under resource limits. With its address space limited (ulimit -v)
// every family that builds large results, given an input whose result needs
// more memory than that, ends with exit status 2 and "quorlane: out of
// memory", never an abort; and a result whose JSON text is larger than the
// limit still goes out whole, since the writer streams it. With the
// smallest stack on which the host starts and does all its work (ulimit -s),
// deep and long inputs give what they give without a limit: nothing recurses
// on the depth of a value, and the worker threads, which get that small
// stack too, do not overflow it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host_runner.h"

namespace {

namespace fs = std::filesystem;
using quorlane::testing::HostResult;
using quorlane::testing::runHostUnderLimit;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The host's address space in these tests.
constexpr std::size_t kMemoryLimitKilobytes = 512 * 1024;
// The smallest stack on which the host reliably does all it does (measured
// in 20 runs each: it starts on 16 KB, but unwinding a misuse exception there
// overflows now and then, and so does the chunked CSV reader on 20 KB; the
// worker threads get a stack of that size too). Nesting 10,000 deep would
// need far more than this if anything recursed on it.
constexpr std::size_t kStackLimitKilobytes = 24;

fs::path scratchFolder() {
  fs::path dir = fs::path(QUORLANE_BINARY_DIR) / "resource-limits";
  fs::create_directories(dir);
  return dir;
}

// Writes a file through `write` and gives its path.
fs::path inputFile(const std::string& name, const std::function<void(std::ofstream&)>& write) {
  fs::path path = scratchFolder() / (name + "-" + std::to_string(getpid()));
  std::ofstream file(path, std::ios::binary);
  write(file);
  return path;
}

void repeat(std::ofstream& out, std::size_t times, const std::string& text, const char* between = "") {
  for (std::size_t i = 0; i < times; ++i) {
    if (i > 0) out << between;
    out << text;
  }
}

struct MemoryCase {
  const char* description;
  std::vector<std::string> arguments;  // "@INPUT" stands for the input file
  std::function<void(std::ofstream&)> input;
  bool inputAloneFits = true;
};

std::vector<std::string> withInput(std::vector<std::string> arguments, const fs::path& input) {
  for (std::string& a : arguments)
    if (a == "@INPUT") a = "@" + input.string();
  return arguments;
}

// Each input reads within the limit (checked with a call that only reads
// it, where the input is not itself the point), and its result does not fit.
// How much reading takes moves with the JSON reader: the sizes of the
// colsToRows and flatten inputs sit in the middle of the range where both
// hold (measured: 5 to 8 million items a row; 1.5 to 2 million lists).
TEST(ResourceLimits, LargeResultsEndWithOutOfMemoryUnderAnAddressSpaceLimit) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers cannot run within a small address space";
  const MemoryCase cases[] = {
      {"pad: 100,000 short rows to one of 6,000 items (9.6 GB)",
       {"subarraysIn:paddedWith:error:", "-", "\"x\""},
       [](std::ofstream& out) {
         out << "[[";
         repeat(out, 6000, "0", ",");
         out << "]";
         repeat(out, 99999, ",[1]");
         out << "]";
       }},
      {"colsToRows: two rows of 6,500,000 items into 6,500,000 rows",
       {"colsToRowsIn:error:", "-"},
       [](std::ofstream& out) {
         out << "[[";
         repeat(out, 6500000, "0", ",");
         out << "],[";
         repeat(out, 6500000, "1", ",");
         out << "]]";
       }},
      {"flatten: 1,750,000 lists of eight items into one list",
       {"arrayByFullyFlattening:", "-"},
       [](std::ofstream& out) {
         out << "[";
         repeat(out, 1750000, "[0,0,0,0,0,0,0,0]", ",");
         out << "]";
       }},
      {"CSV: 64 MB of four fields a line into 32,000,000 strings",
       {"arrayFromCSV:commaIs:", "@INPUT", "\",\""},
       [](std::ofstream& out) { repeat(out, 8000000, "a,a,a,a\n"); }},
      {"JSON in: an argument of 40,000,000 numbers (640 MB as values)",
       {"TVQ_itemIsAnEmpty:", "-"},
       [](std::ofstream& out) {
         out << "[";
         repeat(out, 40000000, "0", ",");
         out << "]";
       },
       false},
  };
  const std::string limit = "-v " + std::to_string(kMemoryLimitKilobytes);
  for (const MemoryCase& c : cases) {
    fs::path input = inputFile("memory", c.input);
    HostResult run = runHostUnderLimit(limit, withInput(c.arguments, input), input);
    if (c.inputAloneFits) {
      // The same input read by a call that gives one boolean.
      std::string read = c.arguments[1] == "-" ? "-" : "@" + input.string();
      HostResult reading = runHostUnderLimit(limit, {"TVQ_itemIsAnEmpty:", read}, input);
      EXPECT_EQ(reading.status, 0) << c.description << ": the input alone should fit: " << reading.err;
    }
    fs::remove(input);
    EXPECT_EQ(run.status, 2) << c.description << " (-1: ended by a signal): " << run.err;
    EXPECT_EQ(run.err, "quorlane: out of memory\n") << c.description;
  }
}

// A 50 MB string of control characters is 300 MB of JSON escapes, more than
// the host may hold: the writer streams it, so it all goes out.
TEST(ResourceLimits, JsonLargerThanTheLimitIsWrittenWhole) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers cannot run within a small address space";
  constexpr std::size_t kCharacters = 50000000;
  fs::path input = inputFile("controls", [](std::ofstream& out) { out << std::string(kCharacters, '\x01'); });
  HostResult run = runHostUnderLimit("-v " + std::to_string(200 * 1024),
                                     {"stringFrom:modification:", "@" + input.string(), "0"}, input);
  fs::remove(input);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.size(), kCharacters * 6 + 3);
  EXPECT_EQ(run.out.substr(0, 13), "\"\\u0001\\u0001");
  EXPECT_EQ(run.out.substr(run.out.size() - 2), "\"\n");
}

struct StackCase {
  const char* description;
  std::vector<std::string> arguments;
  std::function<void(std::ofstream&)> input;
};

void deepLists(std::ofstream& out, std::size_t depth) {
  out << std::string(depth, '[') << "\"leaf\"" << std::string(depth, ']');
}

void deepRecords(std::ofstream& out, std::size_t depth) {
  repeat(out, depth, "{\"a\":");
  out << "[null,\"\"]" << std::string(depth, '}');
}

void csvRows(std::ofstream& out, std::size_t rows) {
  for (std::size_t i = 0; i < rows; ++i)
    out << (i * 7919) % 100003 << ",name " << i << ",\"quoted, " << i % 97 << "\"\n";
}

// Each case run without a limit and with the small stack must give the same
// output: success, on values nested as deep as the host reads them (10,000
// levels), and on inputs long enough to go to the worker threads.
TEST(ResourceLimits, DeepAndLongInputsOnTheSmallestStack) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more stack than the host alone";
  const StackCase cases[] = {
      {"fordIn: deep lists", {"fordIn:", "-"}, [](std::ofstream& out) { deepLists(out, 10000); }},
      {"fordOut: deep records", {"fordOut:", "-"}, [](std::ofstream& out) { deepRecords(out, 9998); }},
      {"TVQ_fordListItemsOut:options: deep lists",
       {"TVQ_fordListItemsOut:options:", "-", "0"},
       [](std::ofstream& out) { deepLists(out, 10000); }},
      {"arrayByFullyFlattening: deep lists",
       {"arrayByFullyFlattening:", "-"},
       [](std::ofstream& out) { deepLists(out, 10000); }},
      {"arrayByDeletingBlanksIn: deep records",
       {"arrayByDeletingBlanksIn:", "-"},
       [](std::ofstream& out) {
         out << "[";
         deepRecords(out, 9997);
         out << ",[[[[\"\"]]]]]";
       }},
      {"TVQ_itemIsAnEmpty: deep lists of blanks",
       {"TVQ_itemIsAnEmpty:", "-"},
       [](std::ofstream& out) { out << std::string(10000, '[') << std::string(10000, ']'); }},
      {"indexesOfItem:inArray:inverting: deep lists compared item by item",
       {"indexesOfItem:inArray:inverting:", "-", "[]", "true"},
       [](std::ofstream& out) { deepLists(out, 10000); }},
      {"subarraysIn:paddedWith:error: a deep padding",
       {"subarraysIn:paddedWith:error:", "[[1,2],[3]]", "-"},
       [](std::ofstream& out) { deepLists(out, 9998); }},
      {"arrayFromCSV:commaIs: 300,000 rows",
       {"arrayFromCSV:commaIs:", "@INPUT", "\",\""},
       [](std::ofstream& out) { csvRows(out, 300000); }},
      {"arrayFromTSV: a long text",
       {"arrayFromTSV:", "@INPUT"},
       [](std::ofstream& out) {
         for (std::size_t i = 0; i < 300000; ++i) out << i << "\t" << i % 13 << "\tx\r\n";
       }},
      {"subarraysIn:sortedByIndexes:ascending:sortTypes:error: 300,000 rows",
       {"subarraysIn:sortedByIndexes:ascending:sortTypes:error:", "-", "[1,0]", "[false]",
        "[\"localizedStandardCompare:\"]"},
       [](std::ofstream& out) {
         out << "[";
         for (std::size_t i = 0; i < 300000; ++i)
           out << (i ? "," : "") << "[" << (i * 7919) % 1009 << ",\"file" << i % 101 << "\"]";
         out << "]";
       }},
      {"a large result written by the JSON writer's threads",
       {"subarraysIn:paddedWith:error:", "-", "\"pad\""},
       [](std::ofstream& out) {
         out << "[[";
         repeat(out, 2000, "0", ",");
         out << "]";
         repeat(out, 1999, ",[1]");
         out << "]";
       }},
  };
  const std::string limit = "-s " + std::to_string(kStackLimitKilobytes);
  for (const StackCase& c : cases) {
    fs::path input = inputFile("stack", c.input);
    std::vector<std::string> arguments = withInput(c.arguments, input);
    HostResult plain = runHostUnderLimit("", arguments, input);
    HostResult small = runHostUnderLimit(limit, arguments, input);
    fs::remove(input);
    ASSERT_EQ(plain.status, 0) << c.description << ": " << plain.err;
    EXPECT_EQ(small.status, 0) << c.description << " (-1: ended by a signal): " << small.err;
    EXPECT_TRUE(small.out == plain.out) << c.description << ": the output differs (" << small.out.size()
                                        << " bytes against " << plain.out.size() << ")";
  }
  // The limit is the smallest that works: misuse is reported on it too.
  fs::path empty = inputFile("empty", [](std::ofstream&) {});
  HostResult misuse = runHostUnderLimit(limit, {"arrayFromTSV:", "[1,"}, empty);
  fs::remove(empty);
  EXPECT_EQ(misuse.status, 2) << misuse.err;
}

}  // namespace
