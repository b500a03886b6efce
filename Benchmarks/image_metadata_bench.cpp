// metadataFromImage:error: over 200 tagged JPEGs, beside `exiftool -n -j`
// and `exiv2 -pa` reading the same files in the same run.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "quorlane/TVQFord.h"

namespace {

constexpr int kImageCount = 200;

// True only when the command exits with status 0. Its output is dropped, so a failure shows only
// through the caller's message.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

int main() {
  using namespace quorlane;
  // mkdtemp replaces the six X characters in place, so the string must be writable, and the folder
  // name is taken from it only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorlane-images-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string folder = pattern;

  // One camera-like picture, copied and then tagged, each copy with its own
  // description, in a single exiftool run.
  std::string base = folder + "/base.jpg";
  if (!run("convert -size 1600x1200 plasma:fractal -seed 7 -quality 85 '" + base + "'")) {
    std::fprintf(stderr, "convert failed\n");
    return 1;
  }
  std::vector<std::string> paths;
  for (int i = 0; i < kImageCount; ++i) {
    char name[32];
    // The name carries its own leading slash, as in "/photo-007.jpg", because it is appended
    // straight to the folder.
    std::snprintf(name, sizeof name, "/photo-%03d.jpg", i);
    paths.push_back(folder + name);
    std::filesystem::copy_file(base, paths.back());
  }
  std::filesystem::remove(base);
  // The quotes cover only the folder; the wildcard stays outside them so that the shell expands
  // it.
  const std::string files = "'" + folder + "'/photo-*.jpg";
  // The argument with "<" copies each file's own name into its description, and is quoted because
  // the shell would otherwise take the sign as a redirection.
  if (!run("exiftool -q -overwrite_original -Make=Acme -Model='Field Z1' -Orientation#=6 "
           "-DateTimeOriginal='2021:03:04 05:06:07' -ExposureTime=1/250 -FNumber=2.8 -ISO=200 "
           "-GPSLatitude=33.8688 -GPSLatitudeRef=S -GPSLongitude=151.2093 -GPSLongitudeRef=E -GPSAltitude=58 "
           "-IPTC:Keywords=harbour -IPTC:City=Sydney '-ImageDescription<FileName' " +
           files)) {
    std::fprintf(stderr, "exiftool failed\n");
    return 1;
  }

  int read = 0;
  double ours = bench::timeBest([&] {
    // Counted afresh on each repeat; a running total would reach 600 and fail the check below.
    read = 0;
    for (const std::string& path : paths) {
      Error error;
      if (TVQFord::metadataFromImage_error(Value::string(path), &error).isRecord()) ++read;
    }
  });
  // A time over fewer images would not compare with the peers, so the run stops before they start.
  if (read != kImageCount) {
    std::fprintf(stderr, "only %d of %d images read\n", read, kImageCount);
    return 1;
  }
  double exiftool = bench::timeCommand("exiftool -n -j " + files + " >/dev/null 2>&1");
  double exiv2 = bench::timeCommand("exiv2 -pa " + files + " >/dev/null 2>&1");
  // One measurement of ours serves both lines. It is taken inside this process, while each peer's
  // time includes its start-up.
  bench::report("metadataFromImage:error: 200 tagged JPEGs", ours, "exiftool -n -j", exiftool, 10);
  bench::report("metadataFromImage:error: 200 tagged JPEGs", ours, "exiv2 -pa", exiv2, 1);

  std::filesystem::remove_all(folder);
  return 0;
}
