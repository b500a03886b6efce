// The delimited-text readers in chunks against the serial readers: any text,
// any separator, chunks of 1 to 64 bytes on one or two threads. The first
// part is the separator, the second the text, then one byte that picks the
// chunk size and the thread count. A difference aborts.
#include <cstdlib>
#include <string>

#include "families/text/delimited_text.h"
#include "fuzz_input.h"
#include "quorlane/Value.h"
#include "support/utf8.h"

using namespace quorlane;

namespace {

// The rows exactly, as bytes.
std::string exactly(const Value& rows) {
  std::string out;
  for (const Value& row : *rows.ifList()) {
    out += '\n';
    for (const Value& field : *row.ifList()) {
      auto text = *field.ifString();
      out += std::to_string(text.size()) + ':';
      out += text;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const Value separatorValue = input.nextString();
  const Value textValue = input.nextString();
  const std::uint8_t shape = input.nextByte();
  const delimited::Split split{std::size_t(shape % 64) + 1, shape & 0x40 ? std::size_t{2} : std::size_t{1}};
  const std::string_view text = *textValue.ifString();

  if (exactly(delimited::readTsvInChunks(text, split)) != exactly(delimited::readTsvSerial(text))) std::abort();

  // Any one character as the separator; a comma when the part gives none.
  const std::string_view separatorText = *separatorValue.ifString();
  char32_t separator = U',';
  if (!separatorText.empty()) {
    std::size_t length = 0;
    auto* bytes = reinterpret_cast<const unsigned char*>(separatorText.data());
    separator = decodeUtf8(bytes, bytes + separatorText.size(), length);
  }
  if (exactly(delimited::readCsvInChunks(text, separator, split)) != exactly(delimited::readCsvSerial(text, separator)))
    std::abort();
  return 0;
}
