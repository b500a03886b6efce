// MD5 digests over OpenSSL's EVP interface.
#ifndef QUORLANE_PLATFORM_MD5_H
#define QUORLANE_PLATFORM_MD5_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quorlane::platform {

using Md5Digest = std::array<std::uint8_t, 16>;

// The MD5 digest (RFC 1321) of the bytes; nothing only when libcrypto offers
// no MD5 (a build restricted to FIPS algorithms).
std::optional<Md5Digest> md5(std::span<const std::uint8_t> bytes);

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_MD5_H
