#include "platform/md5.h"

#include <openssl/evp.h>

namespace quorlane::platform {

std::optional<Md5Digest> md5(std::span<const std::uint8_t> bytes) {
  Md5Digest digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 || size != digest.size())
    return std::nullopt;
  return digest;
}

}  // namespace quorlane::platform
