// The list operations beside Python 3 doing the same work on the same data,
// in the same run. The data is made here, handed to Python as raw binary
// files, and each side times only its own operation (Python with
// time.perf_counter once its data is loaded). Both sides print a checksum of
// their result so that a ratio is never taken between different answers.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "families/lists/row_sort.h"
#include "quorlane/TVQFord.h"
#include "support/parallel.h"

using namespace quorlane;

namespace {

constexpr std::size_t kSortRows = 1'000'000;
constexpr std::size_t kTableRows = 1000;
constexpr std::size_t kTableColumns = 10'000;
// Must stay a multiple of ten: the nested data takes ten leaves at a time, here and in the script,
// and a remainder would read past the end of the leaves.
constexpr std::size_t kLongList = 10'000'000;
constexpr std::size_t kWords = 1000;
// Also passed to the script as its second argument, so both sides take the best of the same number
// of runs.
constexpr int kRepeats = 3;

// A small, fixed generator, so that every run measures the same data.
struct Generator {
  // The seed must not be zero: shifts and exclusive-ors turn zero into zero, and each later number
  // would be zero too.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  // Each call advances the one state, so adding, removing or reordering draws in main changes all
  // the data made after that point.
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Gives 0 to n - 1; n must not be zero.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Keeps the top 53 bits, as many as a double's significand holds, and scales them by 2^-53, so
  // the result is at least 0 and below 1.
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }
};

// Writes the elements' bytes with no header or count, in the machine's own byte order. The script
// reads them back with array codes 'q' and 'd', so T has to be an 8-byte signed integer or a
// double.
template <typename T>
void writeArray(const std::filesystem::path& path, const std::vector<T>& values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// The Python side: loads the files, then times each operation alone, best
// of three, and prints "name seconds checksum".
constexpr const char* kPythonScript = R"PY(
import sys, time
from array import array

folder = sys.argv[1]
REPEATS = int(sys.argv[2])
M61 = (1 << 61) - 1

def load(name, code):
    a = array(code)
    with open(folder + '/' + name, 'rb') as f:
        a.frombytes(f.read())
    return a.tolist()

# The previous result is dropped before the clock starts, so that freeing it
# is not counted.
def best(work):
    result, seconds = None, float('inf')
    for _ in range(REPEATS):
        result = None
        start = time.perf_counter()
        result = work()
        seconds = min(seconds, time.perf_counter() - start)
    return result, seconds

def report(name, seconds, checksum):
    print(name, repr(seconds), checksum, flush=True)

with open(folder + '/words.txt') as f:
    words = f.read().split('\n')

# Sorting: five columns of mixed kinds, by column 2 ascending, then column 0
# descending.
ints, reals = load('sort_int.bin', 'q'), load('sort_real.bin', 'd')
w1, flags, w2 = load('sort_word1.bin', 'q'), load('sort_flag.bin', 'q'), load('sort_word2.bin', 'q')
rows = [[ints[i], reals[i], words[w1[i]], bool(flags[i]), words[w2[i]]] for i in range(len(ints))]
del ints, reals, w1, flags, w2
result, seconds = best(lambda: sorted(rows, key=lambda r: (r[2], -r[0])))
report('sort', seconds, sum(i * r[0] for i, r in enumerate(result)) % M61)
del rows, result

# Columns to rows.
flat = load('table.bin', 'q')
columns = int(sys.argv[3])
table = [flat[i:i + columns] for i in range(0, len(flat), columns)]
del flat
result, seconds = best(lambda: list(map(list, zip(*table))))
report('cols', seconds, sum(i * r[-1] for i, r in enumerate(result)) % M61)
del table, result

# Full flattening: ten items in three levels per element.
leaves = load('leaves.bin', 'q')
nested = [[leaves[i], [leaves[i + 1], leaves[i + 2]], [leaves[i + 3], [leaves[i + 4], leaves[i + 5], leaves[i + 6]],
          leaves[i + 7]], leaves[i + 8], [[leaves[i + 9]]]] for i in range(0, len(leaves), 10)]
del leaves
def flatten(items, out):
    for item in items:
        if isinstance(item, list):
            flatten(item, out)
        else:
            out.append(item)
    return out
result, seconds = best(lambda: flatten(nested, []))
report('flatten', seconds, sum(i * x for i, x in enumerate(result[::1000])) % M61)
del nested, result

# Positions of one item.
searched = load('search.bin', 'q')
result, seconds = best(lambda: [i for i, x in enumerate(searched) if x == 7])
report('indexes', seconds, sum(result) % M61)
del searched, result

# Sum, maximum and minimum.
numbers = load('numbers.bin', 'd')
result, seconds = best(lambda: [float(sum(numbers)), float(max(numbers)), float(min(numbers))])
report('summary', seconds, repr(result[0]) + ',' + repr(result[1]) + ',' + repr(result[2]))
)PY";

struct PeerFigure {
  // Stays negative when the peer gave no figure, which bench::report prints as a failed run.
  double seconds = -1;
  std::string checksum;
};

// Runs the script to its end and collects its lines by operation name. The fields are split at
// white space, so a checksum may not contain any; the summary's three numbers are joined by commas
// for that reason.
std::map<std::string, PeerFigure> runPython(const std::filesystem::path& folder) {
  std::filesystem::path script = folder / "peer.py";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python opens it.
  std::ofstream(script) << kPythonScript;
  std::string command = "python3 '" + script.string() + "' '" + folder.string() + "' " + std::to_string(kRepeats) +
                        " " + std::to_string(kTableColumns);
  std::map<std::string, PeerFigure> figures;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return figures;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string name;
    PeerFigure figure;
    fields >> name >> figure.seconds >> figure.checksum;
    figures[name] = figure;
  }
  pclose(pipe);
  return figures;
}

// Best of `kRepeats` runs of one operation on the library; the previous
// result is freed outside the timed part, as on the Python side.
template <typename Operation>
double timeOurs(Value& result, const Operation& operation) {
  double best = 1e300;
  for (int i = 0; i < kRepeats; ++i) {
    // On the first pass this lets go of the preceding operation's result, so two large results are
    // not held together while the clock runs.
    result = Value();
    auto start = std::chrono::steady_clock::now();
    Value made = operation();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    // Runs after the time is taken. The last run's result stays with the caller, which computes
    // its checksum from it.
    result = std::move(made);
  }
  return best;
}

// The prime 2^61 - 1, the same modulus as M61 in the script; the two must change together.
constexpr std::uint64_t kM61 = (std::uint64_t(1) << 61) - 1;

// A 128-bit product, the compilers' extension (marked so for -Wpedantic).
__extension__ using Int128 = __int128;

// The 128-bit product cannot overflow, being below 2^64 times 2^63 in size. C++ gives a remainder
// the sign of the dividend where Python's is never negative for a positive modulus, hence the
// correction: 1 times -5 leaves -5, which becomes kM61 - 5, as in Python.
std::uint64_t mulMod(std::uint64_t a, std::int64_t b) {
  Int128 product = static_cast<Int128>(a) * b % static_cast<Int128>(kM61);
  if (product < 0) product += kM61;
  return static_cast<std::uint64_t>(product);
}

// Checks nothing: the value must be a list, i must lie within it, and the item there must be a
// number.
std::int64_t integerAt(const Value& list, std::size_t i) { return (*list.ifList())[i].ifNumber()->integerValue(); }

std::string reprOf(double d) {
  // Python's repr of a float is its shortest round-tripping form.
  char buffer[64];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string text(buffer, written.ptr);
  // A whole value such as 3 is written "3" and becomes "3.0", as Python prints it. The 'e' leaves
  // exponent forms alone, and the 'n' does the same for both "nan" and "inf".
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

// Prints one comparison with a target of ten times the peer's speed. A peer without figures has an
// empty checksum, so its line carries the mark for differing results as well as the failure.
void line(const std::string& what, double ours, const PeerFigure& peer, const std::string& peerName,
          const std::string& ourChecksum) {
  bool same = peer.checksum == ourChecksum;
  bench::report(what + (same ? "" : " [RESULTS DIFFER]"), ours, peerName, peer.seconds, 10);
}

}  // namespace

int main() {
  // A writable array, since mkdtemp replaces the X's in place with the name it chose.
  char pattern[] = "/tmp/quorlane-lists-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  std::filesystem::path folder = pattern;
  Generator random;

  // --- the data, for both sides ---
  std::vector<std::string> words(kWords);
  {
    // The enclosing block closes this stream, so the words are on disk before Python reads them.
    std::ofstream out(folder / "words.txt");
    for (std::size_t i = 0; i < kWords; ++i) {
      // Lengths run from 3 to 12 letters.
      std::size_t length = 3 + random.below(10);
      for (std::size_t j = 0; j < length; ++j) words[i] += static_cast<char>('a' + random.below(26));
      // No line end follows the last word, because the script splits at line ends and would
      // otherwise get an extra, empty word.
      out << words[i] << (i + 1 < kWords ? "\n" : "");
    }
  }
  std::vector<Value> wordValues;
  for (const std::string& word : words) wordValues.push_back(Value::string(word));

  // One array per column. The words are stored as indexes into the word list, which the script
  // looks up in words.txt, so the files hold only fixed-size numbers.
  std::vector<std::int64_t> sortInts(kSortRows), sortWord1(kSortRows), sortFlags(kSortRows), sortWord2(kSortRows);
  std::vector<double> sortReals(kSortRows);
  ListBuilder sortRows(kSortRows);
  for (std::size_t i = 0; i < kSortRows; ++i) {
    sortInts[i] = static_cast<std::int64_t>(random.below(1'000'000'000));
    sortReals[i] = random.unit() * 1000;
    sortWord1[i] = static_cast<std::int64_t>(random.below(kWords));
    sortFlags[i] = static_cast<std::int64_t>(random.below(2));
    sortWord2[i] = static_cast<std::int64_t>(random.below(kWords));
    // The order of the five columns must match the rows built in the script, since the sort keys
    // and the checksum refer to columns by position.
    sortRows.append(makeList({Value::integer(sortInts[i]), Value::real(sortReals[i]), wordValues[sortWord1[i]],
                              Value::boolean(sortFlags[i] != 0), wordValues[sortWord2[i]]}));
  }
  Value sortTable = sortRows.build();
  writeArray(folder / "sort_int.bin", sortInts);
  writeArray(folder / "sort_real.bin", sortReals);
  writeArray(folder / "sort_word1.bin", sortWord1);
  writeArray(folder / "sort_flag.bin", sortFlags);
  writeArray(folder / "sort_word2.bin", sortWord2);

  std::vector<std::int64_t> tableFlat(kTableRows * kTableColumns);
  ListBuilder tableRows(kTableRows);
  for (std::size_t r = 0; r < kTableRows; ++r) {
    ListBuilder row(kTableColumns);
    for (std::size_t c = 0; c < kTableColumns; ++c) {
      auto v = static_cast<std::int64_t>(random.below(1'000'000));
      // Row after row: row 2, column 5 lands at 20,005. The script cuts the flat array back into
      // rows of kTableColumns.
      tableFlat[r * kTableColumns + c] = v;
      row.append(Value::integer(v));
    }
    tableRows.append(row.build());
  }
  Value table = tableRows.build();
  writeArray(folder / "table.bin", tableFlat);

  std::vector<std::int64_t> leaves(kLongList);
  for (auto& leaf : leaves) leaf = static_cast<std::int64_t>(random.below(1'000'000));
  ListBuilder nestedBuilder(kLongList / 10);
  for (std::size_t i = 0; i < kLongList; i += 10) {
    // The k-th of this element's ten leaves. The nesting below must mirror the script's; read left
    // to right it gives leaves 0 to 9 in order, so flattening everything restores the leaves
    // array.
    auto at = [&](std::size_t k) { return Value::integer(leaves[i + k]); };
    nestedBuilder.append(
        makeList({at(0), makeList({at(1), at(2)}), makeList({at(3), makeList({at(4), at(5), at(6)}), at(7)}), at(8),
                  makeList({makeList({at(9)})})}));
  }
  Value nested = nestedBuilder.build();
  writeArray(folder / "leaves.bin", leaves);

  std::vector<std::int64_t> searchedInts(kLongList);
  ListBuilder searchedBuilder(kLongList);
  for (auto& v : searchedInts) {
    // One item in a thousand is a 7 on average, so the search finds about 10,000 positions.
    v = static_cast<std::int64_t>(random.below(1000));
    searchedBuilder.append(Value::integer(v));
  }
  Value searched = searchedBuilder.build();
  writeArray(folder / "search.bin", searchedInts);

  std::vector<double> numbers(kLongList);
  ListBuilder numbersBuilder(kLongList);
  for (auto& d : numbers) {
    // Spread from -500,000 up to but not including 500,000, so the sum mixes signs.
    d = (random.unit() - 0.5) * 1e6;
    numbersBuilder.append(Value::real(d));
  }
  Value numberList = numbersBuilder.build();
  writeArray(folder / "numbers.bin", numbers);

  // --- the peer ---
  std::map<std::string, PeerFigure> peer = runPython(folder);

  // --- our side, on the library directly ---
  Value result;
  // Column 2 first, then column 0; with the directions below, ascending then descending, this is
  // the script's key (r[2], -r[0]).
  const Value sortColumns = makeList({Value::integer(2), Value::integer(0)});
  const Value sortDirections = makeList({Value::boolean(true), Value::boolean(false)});
  const Value noSortTypes = ListBuilder().build();
  // The serial sort (the parallel one's reference) and the operation as a
  // user calls it, on every core.
  const std::size_t threads = workerThreadCount();
  // Reads whatever result holds at the time, so it must be called after the sort it checks and
  // before the next operation. Each row's place is multiplied by its column 0, which makes the sum
  // depend on the order. Rows equal in both keys share the same column 0, so their order among
  // themselves does not change it.
  auto sortChecksum = [&] {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kSortRows; ++i) sum = (sum + mulMod(i, integerAt((*result.ifList())[i], 0))) % kM61;
    return std::to_string(sum);
  };
  double ours = timeOurs(result, [&] {
    return lists::sortRows(sortTable, sortColumns, sortDirections, noSortTypes, nullptr, lists::RowSortPlan{});
  });
  // Kept because ours is overwritten by the next timing, and the speed-up printed after it needs
  // both.
  const double serialSort = ours;
  // Looking up a name the script never printed inserts a default figure, so a failed peer still
  // gets its line.
  line("sort 1M rows x 5 mixed columns by 2 keys, serial", ours, peer["sort"], "python sorted(key)", sortChecksum());
  ours = timeOurs(result, [&] {
    return TVQFord::subarraysIn_sortedByIndexes_ascending_sortTypes_error(sortTable, sortColumns, sortDirections,
                                                                          noSortTypes, nullptr);
  });
  line("sort, the same, " + std::to_string(threads) + " threads", ours, peer["sort"], "python sorted(key)",
       sortChecksum());
  std::printf("%-48s %.2fx the serial sort\n", "  parallel sort", serialSort / ours);
  std::uint64_t checksum = 0;

  ours = timeOurs(result, [&] { return TVQFord::colsToRowsIn_error(table, nullptr); });
  checksum = 0;
  // The result has one row per original column, each kTableRows long; its last item, at 999, is
  // the script's r[-1].
  for (std::size_t i = 0; i < kTableColumns; ++i)
    checksum = (checksum + mulMod(i, integerAt((*result.ifList())[i], kTableRows - 1))) % kM61;
  line("colsToRows 1,000 x 10,000", ours, peer["cols"], "python zip", std::to_string(checksum));

  ours = timeOurs(result, [&] { return TVQFord::arrayByFullyFlattening(nested); });
  checksum = 0;
  // Samples each thousandth item, 10,000 in all, weighted by sample number and not by position:
  // item 3000 counts three times, matching enumerate(result[::1000]).
  for (std::size_t i = 0; i * 1000 < kLongList; ++i)
    checksum = (checksum + mulMod(i, integerAt(result, i * 1000))) % kM61;
  line("full flattening of 10M items", ours, peer["flatten"], "python loop", std::to_string(checksum));

  ours = timeOurs(result, [&] { return TVQFord::indexesOfItem_inArray_inverting(Value::integer(7), searched, false); });
  checksum = 0;
  // A plain sum, so it depends on which positions were found but not on their order. They have to
  // count from zero, as enumerate does, to agree with Python.
  for (const Value& position : *result.ifList()) checksum = (checksum + position.ifNumber()->integerValue()) % kM61;
  line("indexesOfItem over 10M items", ours, peer["indexes"], "python comprehension", std::to_string(checksum));

  ours = timeOurs(result, [&] { return TVQFord::sumMaxMinOf_error(numberList, nullptr); });
  const List& summary = *result.ifList();
  // Sum, maximum, minimum, in the script's order. The texts are compared exactly, so even a sum
  // that differs in its last bit is marked as a different result.
  std::string sums = reprOf(summary[0].ifNumber()->doubleValue()) + "," + reprOf(summary[1].ifNumber()->doubleValue()) +
                     "," + reprOf(summary[2].ifNumber()->doubleValue());
  line("sumMaxMin over 10M numbers", ours, peer["summary"], "python sum/max/min", sums);

  // Deletes the script along with the data files; Python has already finished with them, as
  // runPython waits for it.
  std::filesystem::remove_all(folder);
  return 0;
}
