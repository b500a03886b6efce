// HFS paths both ways, and alias records of any bytes.
#include "fuzz_input.h"
#include "quorlane/TVQFord.h"

using namespace quorlane;

// The first byte steers the run: bit 0 picks the path or the alias branch, and bits 1 and 2 become
// the path calls' flags, so 6 tests paths with both true.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  std::uint8_t choice = input.nextByte();
  if (choice % 2 == 0) {
    Value hfs = input.nextString();
    Value url = TVQFord::TVQ_fordURLFromHFSPath(hfs);
    TVQFord::HFSPathFromURL_colonForPackages(url, (choice & 2) != 0);
    Value posix = input.nextString();
    TVQFord::HFSPathFromURL(Url::fileUrlWithPath(*posix.ifString(), (choice & 4) != 0));
    TVQFord::URLFrom(hfs);
  } else {
    // Taken whole, since nextString would end the record at its first zero byte and re-encode what
    // it kept.
    std::string_view bytes = input.rest();
    Value alias = Value::descriptor(kTypeAlias, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    TVQFord::TVQ_fordURLFromAlias(alias);
    TVQFord::URLFrom(alias);
  }
  return 0;
}
