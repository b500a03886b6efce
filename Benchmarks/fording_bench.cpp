// The host's fordIn: of a JSON list of one million mixed items, against
// Python loading and dumping the same JSON, each as a whole process.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_support.h"

namespace {

// Cycles through five kinds of item, so a million items hold 200,000 of each. The fixed seed keeps
// the input the same from run to run.
std::string makeInput(std::size_t items) {
  std::mt19937_64 random(42);
  std::string json = "[";
  for (std::size_t i = 0; i < items; ++i) {
    if (i) json += ',';
    switch (i % 5) {
      case 0: json += "\"item " + std::to_string(random() % 100000) + " of the list\""; break;
      // The cast to a signed type has to come before the subtraction: a draw of 5 must give
      // -999995, where unsigned arithmetic would wrap round to a huge number.
      case 1: json += std::to_string(static_cast<std::int64_t>(random() % 2000000) - 1000000); break;
      case 2: json += std::to_string((random() % 1000000) / 1000.0); break;
      case 3: json += "[" + std::to_string(random() % 100) + ",\"x\",[true,null]]"; break;
      case 4: {
        char date[64];
        // Days stop at 28, so every month drawn has the day.
        std::snprintf(date, sizeof date, "{\"$date\":\"20%02d-%02d-%02dT%02d:%02d:%02dZ\"}",
                      static_cast<int>(random() % 30), static_cast<int>(random() % 12 + 1),
                      static_cast<int>(random() % 28 + 1), static_cast<int>(random() % 24),
                      static_cast<int>(random() % 60), static_cast<int>(random() % 60));
        json += date;
        break;
      }
    }
  }
  json += "]";
  return json;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  fs::path input = fs::temp_directory_path() / "quorlane-fording-bench.json";
  // The temporary stream is closed at the end of this statement, so the whole text is in the file
  // before either command opens it.
  std::ofstream(input) << makeInput(1000000);
  std::string host = QUORLANE_HOST;
  // Both commands read the file on standard input and write to /dev/null, so start-up, parsing and
  // output count on each side.
  double ours = quorlane::bench::timeCommand(host + " fordIn: - < " + input.string() + " > /dev/null");
  double python = quorlane::bench::timeCommand(
      "python3 -c 'import json,sys; json.dump(json.load(sys.stdin), sys.stdout)' < " + input.string() + " > /dev/null");
  quorlane::bench::report("host fordIn: of 1M mixed items (JSON in and out)", ours, "python3 json", python, 5);
  fs::remove(input);
  return 0;
}
