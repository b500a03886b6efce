// The crypto module's base64, over OpenSSL's EVP encoding blocks.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorlane::platform::crypto {

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  constexpr std::size_t kChunk = std::size_t{3} * 1024 * 1024;  // EVP_EncodeBlock takes an int length
  out.reserve((bytes.size() + 2) / 3 * 4 + 1);
  for (std::size_t start = 0; start < bytes.size(); start += kChunk) {
    std::size_t n = std::min(kChunk, bytes.size() - start);
    std::size_t at = out.size();
    out.resize(at + (n + 2) / 3 * 4 + 1);
    int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at), bytes.data() + start, static_cast<int>(n));
    out.resize(at + static_cast<std::size_t>(written));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock forgives whitespace and miscounts padding; check the
  // alphabet ourselves and take the padding off afterwards.
  std::size_t padding = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=' && i + 2 >= text.size() && (padding > 0 || i >= text.size() - 2)) {
      ++padding;
      continue;
    }
    if (!alphabet || padding > 0) return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  constexpr std::size_t kChunk = std::size_t{4} * 1024 * 1024;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t start = 0; start < text.size(); start += kChunk) {
    std::size_t n = std::min(kChunk, text.size() - start);
    std::size_t at = out.size();
    out.resize(at + n / 4 * 3);
    int written = EVP_DecodeBlock(out.data() + at, reinterpret_cast<const unsigned char*>(text.data() + start),
                                  static_cast<int>(n));
    if (written < 0) return std::nullopt;
    out.resize(at + static_cast<std::size_t>(written));
  }
  out.resize(out.size() - padding);
  return out;
}

}  // namespace quorlane::platform::crypto
