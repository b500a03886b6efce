// Huge inputs through the host: a 1 GB CSV file read and written back as
// JSON with peak resident memory at most four times the input. Run by
// `./dev test --large`.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

// Mixed quoted and unquoted fields, eight columns, some quotes doubled.
void writeCsv(const fs::path& path, std::uintmax_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937 random(7);
  std::string row;
  std::uintmax_t written = 0;
  while (written < bytes) {
    row.clear();
    for (int column = 0; column < 8; ++column) {
      if (column) row += ',';
      switch ((random() + column) % 4) {
        case 0: row += std::to_string(random() % 100000); break;
        case 1: row += "plain text " + std::to_string(random() % 1000); break;
        case 2: row += "\"quoted, with a comma " + std::to_string(random() % 100) + "\""; break;
        case 3: row += "\"say \"\"hi\"\"\""; break;
      }
    }
    row += '\n';
    out << row;
    written += row.size();
  }
}

TEST(LargeInputs, OneGigabyteCsvThroughTheHost) {
  fs::path dir = fs::path(QUORLANE_BINARY_DIR) / "large-inputs";
  fs::create_directories(dir);
  fs::path csv = dir / "big.csv";
  constexpr std::uintmax_t kSize = 1ull << 30;
  if (!fs::exists(csv) || fs::file_size(csv) < kSize) writeCsv(csv, kSize);
  std::uintmax_t size = fs::file_size(csv);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::string argument = "@" + csv.string();
    execl(QUORLANE_HOST, QUORLANE_HOST, "arrayFromCSV:commaIs:", argument.c_str(), "\",\"", nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  double peak = usage.ru_maxrss * 1024.0;
  std::printf("input %.0f MB, host peak resident memory %.0f MB (%.2fx the input)\n", size / 1e6, peak / 1e6,
              peak / size);
  EXPECT_LE(peak, 4.0 * size);
}

}  // namespace
