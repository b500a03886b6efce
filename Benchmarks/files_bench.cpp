// Folder totals beside GNU du on a generated tree of 200,000 files in
// 20,000 folders, warm cache; the totals are checked against find's sums.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "quorlane/TVQFord.h"

namespace {

constexpr int kTopFolders = 100;
constexpr int kSubfoldersEach = 199;  // 100 + 100 × 199 = 20,000 folders
constexpr int kFilesPerFolder = 10;   // 20,000 × 10 = 200,000 files

// Made once and kept: the marker file is written last.
std::string generatedTree() {
  std::string root = "/tmp/quorlane-files-bench";
  std::string marker = root + "/.complete";
  if (access(marker.c_str(), F_OK) == 0) return root;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::string content(6000, 'x');
  long serial = 0;
  auto fill = [&](const std::string& folder) {
    for (int f = 0; f < kFilesPerFolder; ++f, ++serial) {
      // Hidden files and a symbolic link here and there, and sizes that
      // vary so that allocated blocks differ from sizes.
      std::string name = folder + (f == 0 ? "/.hidden" : "/file") + std::to_string(f);
      if (f == 9 && serial % 50 == 9) {
        symlink("file1", name.c_str());
        continue;
      }
      int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      std::size_t size = static_cast<std::size_t>((serial * 7919) % 6000);
      if (fd >= 0) {
        if (write(fd, content.data(), size) < 0) std::perror("write");
        close(fd);
      }
    }
  };
  int made = 0;
  for (int t = 0; t < kTopFolders; ++t) {
    std::string top = root + "/top" + std::to_string(t);
    mkdir(top.c_str(), 0755);
    ++made;
    fill(top);
    for (int s = 0; s < kSubfoldersEach; ++s) {
      std::string sub = top + "/sub" + std::to_string(s);
      mkdir(sub.c_str(), 0755);
      ++made;
      fill(sub);
    }
  }
  // The marker itself is an item of the tree like any other.
  close(open(marker.c_str(), O_WRONLY | O_CREAT, 0644));
  std::printf("generated %d folders, %ld files (one in fifty a link) in %s\n", made, serial, root.c_str());
  return root;
}

std::uint64_t commandSum(const std::string& command) {
  std::uint64_t sum = 0;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    unsigned long long value;
    while (std::fscanf(pipe, "%llu", &value) == 1) sum += value;
    pclose(pipe);
  }
  return sum;
}

std::uint64_t numberUnder(const quorlane::Value& record, const char* key) {
  const quorlane::Record* entries = record.ifRecord();
  if (entries == nullptr) return 0;
  auto number = entries->find(key).ifNumber();
  return number ? number->unsignedIntegerValue() : 0;
}

}  // namespace

int main() {
  using quorlane::TVQFord;
  using quorlane::Value;
  std::string root = generatedTree();
  Value reference = Value::string(root);

  // Warm the cache with both sides before timing either.
  Value sizes = TVQFord::sizeInfoForFile(reference);
  std::string du = "du -s --apparent-size " + root + " > /dev/null";
  if (std::system(du.c_str()) != 0) std::printf("du failed\n");

  // Turn about, so that both sides meet the same load from the rest of the
  // machine; the best of each counts.
  double ours = 1e300, theirs = 1e300;
  for (int round = 0; round < 7; ++round) {
    ours = std::min(ours, quorlane::bench::timeBest([&] { sizes = TVQFord::sizeInfoForFile(reference); }, 1));
    double peer = quorlane::bench::timeCommand(du, 1);
    theirs = peer < 0 ? peer : std::min(theirs, peer);
    if (peer < 0) break;
  }
  quorlane::bench::report("sizeInfoForFile: of 200,000 files, 20,000 folders", ours, "du -s --apparent-size", theirs,
                          1.0);

  std::uint64_t total = numberUnder(sizes, "totalFileSize");
  std::uint64_t allocated = numberUnder(sizes, "totalFileAllocatedSize");
  std::uint64_t findTotal = commandSum("find " + root + " -mindepth 1 ! -type d -printf '%s\\n'");
  std::uint64_t findBlocks = commandSum("find " + root + " -mindepth 1 ! -type d -printf '%b\\n'") * 512;
  std::printf("totalFileSize          %llu   find %%s sum       %llu   %s\n", (unsigned long long)total,
              (unsigned long long)findTotal, total == findTotal ? "equal" : "DIFFERENT");
  std::printf("totalFileAllocatedSize %llu   find %%b x 512 sum %llu   %s\n", (unsigned long long)allocated,
              (unsigned long long)findBlocks, allocated == findBlocks ? "equal" : "DIFFERENT");
  // A difference is printed, not turned into a failure, so that the other
  // benchmarks of the run still go.
  return 0;
}
