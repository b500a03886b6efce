// Base64; the coding itself is libcrypto's, in the crypto module.
#include "platform/base64.h"

#include "platform/crypto/crypto_module.h"

namespace quorlane::platform {

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  return cryptoModule().base64Encode(bytes);
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  if (text.empty()) return std::vector<std::uint8_t>{};
  return cryptoModule().base64Decode(text);
}

}  // namespace quorlane::platform
