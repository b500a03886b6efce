// Base64 over OpenSSL's libcrypto.
#ifndef QUORLANE_PLATFORM_BASE64_H
#define QUORLANE_PLATFORM_BASE64_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorlane::platform {

std::string base64Encode(std::span<const std::uint8_t> bytes);
// The bytes, or nothing when the text is not padded standard base64.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_BASE64_H
