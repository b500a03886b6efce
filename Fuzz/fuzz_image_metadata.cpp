// Image metadata of any bytes, written to a file of this process's own.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "quorlane/TVQFord.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/quorlane-fuzz-image-" + std::to_string(getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  Error error;
  TVQFord::metadataFromImage_error(Value::string(path), &error);
  std::remove(path.c_str());
  return 0;
}
