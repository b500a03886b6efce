// MD5 digests over OpenSSL's EVP interface.
#ifndef QUORLANE_PLATFORM_MD5_H
#define QUORLANE_PLATFORM_MD5_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quorlane::platform {

using Md5Digest = std::array<std::uint8_t, 16>;

// A running MD5 digest (RFC 1321): bytes go in piece by piece, the digest
// comes out once. Copying is not allowed; a moved-from digest is empty and
// fails every call. Fails (nothing from `finish`) only when libcrypto offers
// no MD5, as in a build restricted to FIPS algorithms, or when the crypto
// module that holds the digest cannot be loaded.
class Md5 {
 public:
  Md5();
  Md5(Md5&& other) noexcept;
  Md5& operator=(Md5&& other) noexcept;
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  ~Md5();

  void update(std::span<const std::uint8_t> bytes);
  std::optional<Md5Digest> finish();

 private:
  struct Context;
  Context* context_ = nullptr;  // an EVP_MD_CTX
  bool failed_ = false;
};

}  // namespace quorlane::platform

#endif  // QUORLANE_PLATFORM_MD5_H
