// datesFromStrings:format: beside Python's datetime.strptime, and the math
// functions beside Python's math module, on the same inputs in one run.
#include <cmath>
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "quorlane/TVQFord.h"

using namespace quorlane;

namespace {

// The process id in the file name keeps runs going on at the same time from overwriting each
// other's input. The caller removes the file at the returned path.
std::string writeLines(const char* name, const std::function<std::string(int)>& line, int count) {
  std::string path = std::string("/tmp/quorlane-bench-") + name + "-" + std::to_string(getpid()) + ".txt";
  FILE* f = std::fopen(path.c_str(), "w");
  for (int i = 0; i < count; ++i) std::fprintf(f, "%s\n", line(i).c_str());
  std::fclose(f);
  return path;
}

// Every field cycles at its own length, and the day stops at 28, so each stamp is a real date in
// any month. For i = 100 this gives "2020-05-17 04:40": year 10 + 10, month 1 + 4, day 1 + 16,
// hour 4, minute 700 % 60.
std::string stamp(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "20%02d-%02d-%02d %02d:%02d", 10 + i % 15, 1 + i % 12, 1 + i % 28, i % 24,
                (i * 7) % 60);
  return text;
}

}  // namespace

int main() {
  constexpr int kDates = 100'000;
  ListBuilder texts(kDates);
  for (int i = 0; i < kDates; ++i) texts.append(Value::string(stamp(i)));
  Value strings = texts.build();
  Value pattern = Value::string("yyyy-MM-dd HH:mm");
  std::size_t read = 0;
  double ours = bench::timeBest([&] {
    Value dates = TVQFord::datesFromStrings_format(strings, pattern);
    // Reset on each repeat, so the printed count is that of the last run and not the sum of all
    // three.
    read = 0;
    for (const Value& d : dates.asList()) read += d.isDate();
  });
  std::string datesPath = writeLines("dates", stamp, kDates);
  // strptime raises on a line it cannot parse, which ends Python with a non-zero status and makes
  // timeCommand return -1. The time taken covers Python's start-up and the reading of the file as
  // well.
  double theirs = bench::timeCommand(
      "python3 -c 'import sys, datetime\n"
      "n = sum(1 for l in open(sys.argv[1]) if datetime.datetime.strptime(l.strip(), \"%Y-%m-%d %H:%M\"))' " +
      datesPath);
  std::remove(datesPath.c_str());
  bench::report("datesFromStrings:format: 100k (" + std::to_string(read) + " read)", ours, "python strptime", theirs);

  constexpr int kNumbers = 1'000'000;
  ListBuilder numbers(kNumbers);
  // Starts at 0.001 rather than 0, so every input has a finite logarithm.
  for (int i = 0; i < kNumbers; ++i) numbers.append(Value::real(0.001 * (i + 1)));
  Value list = numbers.build();
  ours = bench::timeBest([&] { Value logs = TVQFord::logValueOf(list); });
  std::string numbersPath = writeLines(
      "numbers", [](int i) { return std::to_string(0.001 * (i + 1)); }, kNumbers);
  theirs = bench::timeCommand(
      "python3 -c 'import sys, math\n"
      "xs = [float(l) for l in open(sys.argv[1])]\n"
      "logs = [math.log(x) if x >= 0 else None for x in xs]' " +
      numbersPath);
  std::remove(numbersPath.c_str());
  bench::report("logValueOf: list of 1M numbers", ours, "python math.log (with reading)", theirs);
  return 0;
}
