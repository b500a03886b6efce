// Turns fuzzer bytes into the arguments that operations take.
#ifndef QUORLANE_FUZZ_FUZZ_INPUT_H
#define QUORLANE_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quorlane/Value.h"

namespace quorlane::fuzz {

// Reads the input as a run of parts separated by zero bytes.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next part as a string. A part that starts with 0x01 is read as
  // UTF-16 (so that lone surrogates reach the operations); any other as
  // bytes that the value model repairs into UTF-8.
  Value nextString() {
    std::string_view part = nextPart();
    if (!part.empty() && part.front() == '\x01') {
      part.remove_prefix(1);
      std::u16string units(part.size() / 2, u'\0');
      for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<std::uint8_t>(part[2 * i]) |
                                         static_cast<std::uint8_t>(part[2 * i + 1]) << 8);
      return Value::string(std::u16string_view(units));
    }
    return Value::string(part);
  }
  std::string_view nextPart() {
    std::size_t end = rest_.find('\0');
    std::string_view part = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    return part;
  }
  std::uint8_t nextByte() {
    if (rest_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace quorlane::fuzz

#endif  // QUORLANE_FUZZ_FUZZ_INPUT_H
