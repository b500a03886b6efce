// The text family beside its peers, on one generated 100 MB table:
// arrayFromCSV:commaIs: and arrayFromTSV: against Python's csv module and
// str.split, the host end to end against a python3 -c with csv and json, and
// modifications 1, 6 and 10 against openssl md5, uconv -x and perl -0pe.
// The delimited-text readers in chunks on every thread are also measured
// against their own serial readers, over a sweep of text sizes that shows
// where threads start to pay (delimited::kParallelFromBytes).
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "families/text/delimited_text.h"
#include "quorlane/TVQFord.h"
#include "support/parallel.h"

using namespace quorlane;
using namespace quorlane::bench;

namespace {

constexpr std::size_t kTextBytes = 100'000'000;

struct Tables {
  std::string csv;
  std::string tsv;
};

// Eight columns: an id, a name (some beyond ASCII), a price, a date, a quoted
// phrase with a comma, every fourth row a quoted phrase with doubled quotes,
// a phrase with spaces (now and then doubled or at the ends), and a count.
// One row in fifty has a quoted field across two lines.
Tables generateTables() {
  static const char* kWords[] = {"alpha",    "beta",      "gamma",       "delta",   "epsilon", "zeta",
                                 "eta",      "theta",     "iota",        "kappa",   "lambda",  "mu",
                                 "Zo\u00EB", "Jos\u00E9", "M\u00FCller", "\u00D8re"};
  std::mt19937 random(42);
  auto word = [&] { return std::string(kWords[random() % 16]); };
  Tables t;
  t.csv.reserve(kTextBytes + 200);
  t.tsv.reserve(kTextBytes + 200);
  char number[64];
  for (std::uint64_t row = 1; t.csv.size() < kTextBytes; ++row) {
    std::vector<std::string> plain;  // the fields' text, for the tab-separated form
    std::vector<std::string> csv;    // as the comma-separated form writes them
    plain.push_back(std::to_string(row));
    csv.push_back(plain.back());
    plain.push_back(word());
    csv.push_back(plain.back());
    std::snprintf(number, sizeof number, "%.2f", (random() % 100000) / 100.0);
    plain.push_back(number);
    csv.push_back(number);
    std::snprintf(number, sizeof number, "2024-%02u-%02u", unsigned(random() % 12 + 1), unsigned(random() % 28 + 1));
    plain.push_back(number);
    csv.push_back(number);
    if (row % 50 == 0) {
      std::string a = word(), b = word();
      plain.push_back(a + " " + b);
      csv.push_back("\"" + a + "\n" + b + "\"");
    } else {
      plain.push_back(word() + ", " + word());
      csv.push_back("\"" + plain.back() + "\"");
    }
    if (row % 4 == 0) {
      std::string w = word();
      plain.push_back("said \"" + w + "\"");
      csv.push_back("\"said \"\"" + w + "\"\"\"");
    } else {
      plain.push_back(word());
      csv.push_back(plain.back());
    }
    std::string spaced = word() + (row % 7 == 0 ? "  " : " ") + word();
    if (row % 11 == 0) spaced = " " + spaced + "  ";
    plain.push_back(spaced);
    csv.push_back(spaced);
    plain.push_back(std::to_string(random() % 100000));
    csv.push_back(plain.back());
    for (std::size_t i = 0; i < 8; ++i) {
      t.csv += (i ? "," : "") + csv[i];
      t.tsv += (i ? "\t" : "") + plain[i];
    }
    t.csv += '\n';
    t.tsv += '\n';
  }
  return t;
}

std::string writeFile(const std::string& name, const std::string& text) {
  std::string path = std::string(P_tmpdir) + "/quorlane-bench-" + std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Best of `repeats` runs of an operation; each result is freed after its
// time is taken, as the peers' results are.
double timeOperation(const std::function<Value()>& work, int repeats = 3) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    Value result = work();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// Best of `repeats` runs of a command that prints its own time in seconds
// (for peers whose start-up and reading should not count).
double timeReported(const std::string& command, int repeats = 2) {
  double best = -1;
  for (int i = 0; i < repeats; ++i) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    if (pclose(pipe) != 0 || seconds < 0) return -1;
    best = best < 0 ? seconds : std::min(best, seconds);
  }
  return best;
}

std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

long residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

std::size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The readers in chunks on every thread against the serial readers, on the
// first `size` bytes of each table (cut after a line end), from 128 KiB up.
// Times in milliseconds, the best of many runs for the small sizes.
void sweepChunkedReaders(std::string_view csv, std::string_view tsv) {
  const std::size_t threads = workerThreadCount();
  std::printf("text: readers in chunks on %zu threads against the serial readers (ratio above 1: threads pay)\n",
              threads);
  constexpr std::size_t kKiB = 1024;
  for (std::size_t size : {128 * kKiB, 256 * kKiB, 384 * kKiB, 512 * kKiB, 768 * kKiB, 1024 * kKiB, 2048 * kKiB,
                           4096 * kKiB, 16384 * kKiB, csv.size()}) {
    auto prefix = [&](std::string_view text) { return text.substr(0, text.rfind('\n', size) + 1); };
    const std::string_view csvPart = prefix(csv), tsvPart = prefix(tsv);
    const delimited::Split split = delimited::splitFor(csvPart.size(), threads);
    const int repeats = static_cast<int>(std::clamp<std::size_t>((std::size_t{64} << 20) / csvPart.size(), 3, 200));
    auto line = [&](const char* what, double chunked, double serial) {
      std::printf("  %s %6zu KiB   in chunks %9.3f ms   serial %9.3f ms   ratio %5.2fx\n", what, csvPart.size() / kKiB,
                  chunked * 1e3, serial * 1e3, serial / chunked);
    };
    line("CSV", timeOperation([&] { return delimited::readCsvInChunks(csvPart, U',', split); }, repeats),
         timeOperation([&] { return delimited::readCsvSerial(csvPart, U','); }, repeats));
    line("TSV", timeOperation([&] { return delimited::readTsvInChunks(tsvPart, split); }, repeats),
         timeOperation([&] { return delimited::readTsvSerial(tsvPart); }, repeats));
    std::fflush(stdout);
  }
}

}  // namespace

int main() {
  std::printf("text: generating a %zu MB table (8 columns, mixed quoted and unquoted)\n", kTextBytes / 1000000);
  Tables tables = generateTables();
  const std::string csvPath = writeFile("table.csv", tables.csv);
  const std::string tsvPath = writeFile("table.tsv", tables.tsv);
  const std::string jsonPath = csvPath + ".json";
  Value csv = Value::string(tables.csv);
  Value tsv = Value::string(tables.tsv);
  const Value comma = Value::string(",");
  const double megabytes = tables.csv.size() / 1e6;
  tables = {};
  std::printf("text: %.1f MB of CSV; %ld cores\n", megabytes, sysconf(_SC_NPROCESSORS_ONLN));
  std::fflush(stdout);

  // Memory, in a child of its own: its peak starts from what it holds now,
  // so the growth of its peak is the reader's own.
  malloc_trim(0);
  if (pid_t child = fork(); child == 0) {
    long before = residentBytes();
    std::size_t heapBefore = heapInUse();
    Value rows = TVQFord::arrayFromCSV_commaIs(csv, comma);
    double kept = double(heapInUse() - heapBefore) / csv.ifString()->size();
    double peak = double(peakResidentBytes() - before) / csv.ifString()->size();
    std::printf("%-48s %zu rows; result %.2fx the text, peak %.2fx (target 4.0x: %s)\n", "arrayFromCSV:commaIs: memory",
                rows.ifList()->size(), kept, peak, std::max(kept, peak) <= 4.0 ? "met" : "NOT met");
    std::fflush(stdout);
    _exit(0);
  } else if (child > 0) {
    waitpid(child, nullptr, 0);
  }

  sweepChunkedReaders(*csv.ifString(), *tsv.ifString());

  double ours = timeOperation([&] { return TVQFord::arrayFromCSV_commaIs(csv, comma); });
  double python = timeReported("python3 -c \"import csv,io,time; text=open('" + csvPath +
                               "',encoding='utf-8',newline='').read(); t=time.perf_counter(); "
                               "rows=list(csv.reader(io.StringIO(text))); print(time.perf_counter()-t)\"");
  report("arrayFromCSV:commaIs:", ours, "python csv.reader", python, 20);

  ours = timeOperation([&] { return TVQFord::arrayFromTSV(tsv); });
  python = timeReported("python3 -c \"import time; text=open('" + tsvPath +
                        "',encoding='utf-8',newline='').read(); t=time.perf_counter(); "
                        "rows=[line.split('\\t') for line in text.splitlines()]; print(time.perf_counter()-t)\"");
  report("arrayFromTSV:", ours, "python split", python, 20);

  ours = timeCommand(std::string(QUORLANE_HOST) + " arrayFromCSV:commaIs: @" + csvPath + " '\",\"' > " + jsonPath, 2);
  double peer = timeCommand("python3 -c \"import csv,json; rows=list(csv.reader(open('" + csvPath +
                                "',encoding='utf-8',newline=''))); json.dump(rows,open('" + jsonPath + "','w'))\"",
                            2);
  report("host arrayFromCSV:commaIs: @file > json", ours, "python csv+json", peer, 15);
  // The same call on one thread: what the machine's threads give end to end
  // (the JSON writer's share included).
  peer = timeCommand("QUORLANE_THREADS=1 " + std::string(QUORLANE_HOST) + " arrayFromCSV:commaIs: @" + csvPath +
                         " '\",\"' > " + jsonPath,
                     2);
  report("  on " + std::to_string(workerThreadCount()) + " threads", ours, "QUORLANE_THREADS=1", peer);
  std::remove(jsonPath.c_str());

  // Both sides run the same MD5 code of OpenSSL's, so the ratio is about 1
  // and the machine's noise decides its last digit: five runs a side.
  ours = timeOperation([&] { return TVQFord::stringFrom_modification(csv, 1); }, 5);
  peer = timeCommand("openssl md5 " + csvPath + " > /dev/null", 5);
  report("stringFrom:modification: 1 (MD5)", ours, "openssl md5", peer, 0.9);
  std::string digest(*TVQFord::stringFrom_modification(csv, 1).ifString());
  bool same = commandOutput("openssl md5 -r " + csvPath).substr(0, 32) == digest;
  std::printf("%-48s %s\n", "  same digest as openssl", same ? "yes" : "NO");

  const std::string hexId = "[^\\x20-\\x7e]-Hex/XML";
  ours = timeOperation([&] { return TVQFord::stringFrom_modification(csv, 6); }, 2);
  peer = timeCommand("uconv -x '" + hexId + "' " + csvPath + " > /dev/null", 2);
  report("stringFrom:modification: 6 (Hex/XML)", ours, "uconv -x", peer, 1);
  same = commandOutput("uconv -x '" + hexId + "' " + csvPath) == *TVQFord::stringFrom_modification(csv, 6).ifString();
  std::printf("%-48s %s\n", "  same text as uconv", same ? "yes" : "NO");

  const std::string tidy = "perl -0pe 's/^ +//mg; s/ +$//mg; s/  +/ /g' " + csvPath;
  ours = timeOperation([&] { return TVQFord::stringFrom_modification(csv, 10); }, 2);
  peer = timeCommand(tidy + " > /dev/null", 2);
  report("stringFrom:modification: 10 (spaces tidied)", ours, "perl -0pe", peer, 1);
  same = commandOutput(tidy) == *TVQFord::stringFrom_modification(csv, 10).ifString();
  std::printf("%-48s %s\n", "  same text as perl", same ? "yes" : "NO");

  std::remove(csvPath.c_str());
  std::remove(tsvPath.c_str());
  return 0;
}
