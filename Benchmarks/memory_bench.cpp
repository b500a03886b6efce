// The list operations whose time goes to fresh memory, each timed in a
// child process of its own, so that every run starts from a heap that has
// not yet grown: with the allocator as it comes, and with glibc asked for
// transparent huge pages (GLIBC_TUNABLES=glibc.malloc.hugetlb=1), side by
// side. The library itself advises huge pages for blocks of 8 MiB and more
// in both.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "quorlane/TVQFord.h"

using namespace quorlane;

namespace {

constexpr std::size_t kTableRows = 1000;
constexpr std::size_t kTableColumns = 10'000;
constexpr std::size_t kLongList = 10'000'000;

// Makes the data, times one operation once, prints "seconds peak-bytes".
int runJob(const std::string& job) {
  if (job == "build") {
    // One list made at its final size: a single block, advised by the
    // library.
    auto start = std::chrono::steady_clock::now();
    ListBuilder built(kLongList * 3);
    for (std::size_t i = 0; i < kLongList * 3; ++i) built.append(Value::integer(static_cast<std::int64_t>(i)));
    Value list = built.build();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %ld\n", took.count(), bench::peakResidentBytes());
    return list.isList() ? 0 : 1;
  }
  Value input;
  if (job == "cols") {
    ListBuilder rows(kTableRows);
    for (std::size_t r = 0; r < kTableRows; ++r) {
      ListBuilder row(kTableColumns);
      for (std::size_t c = 0; c < kTableColumns; ++c) row.append(Value::integer(static_cast<std::int64_t>(r ^ c)));
      rows.append(row.build());
    }
    input = rows.build();
  } else {
    ListBuilder nested(kLongList / 10);
    for (std::size_t i = 0; i < kLongList; i += 10) {
      auto at = [&](std::size_t k) { return Value::integer(static_cast<std::int64_t>(i + k)); };
      nested.append(
          makeList({at(0), makeList({at(1), at(2)}), makeList({at(3), makeList({at(4), at(5), at(6)}), at(7)}), at(8),
                    makeList({makeList({at(9)})})}));
    }
    input = nested.build();
  }
  auto start = std::chrono::steady_clock::now();
  Value result = job == "cols" ? TVQFord::colsToRowsIn_error(input, nullptr) : TVQFord::arrayByFullyFlattening(input);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %ld\n", took.count(), bench::peakResidentBytes());
  return result.isList() ? 0 : 1;
}

// Best of three children, each running `job` under `tunables` (or none).
double timeInChildren(const char* self, const std::string& job, const char* tunables) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    std::string command = std::string(tunables != nullptr ? "GLIBC_TUNABLES=" : "env -u GLIBC_TUNABLES ") +
                          (tunables != nullptr ? std::string(tunables) + " " : "") + "'" + self + "' --job " + job;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    double seconds = -1;
    long peak = 0;
    if (std::fscanf(pipe, "%lf %ld", &seconds, &peak) != 2) seconds = -1;
    if (pclose(pipe) != 0 || seconds < 0) return -1;
    best = std::min(best, seconds);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--job") == 0) return runJob(argv[2]);
  const struct {
    const char* job;
    const char* what;
  } jobs[] = {{"cols", "colsToRows 1,000 x 10,000"},
              {"flatten", "full flattening of 10M items"},
              {"build", "a list of 30M items built at its size"}};
  for (const auto& job : jobs) {
    const double plain = timeInChildren(argv[0], job.job, nullptr);
    const double huge = timeInChildren(argv[0], job.job, "glibc.malloc.hugetlb=1");
    bench::report(std::string(job.what) + ", glibc huge pages", huge, "4 KiB pages", plain);
  }
  return 0;
}
