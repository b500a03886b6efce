// The table of the crypto module: MD5 and base64 from OpenSSL's libcrypto.
#ifndef QUORLANE_PLATFORM_CRYPTO_CRYPTO_MODULE_H
#define QUORLANE_PLATFORM_CRYPTO_CRYPTO_MODULE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/md5.h"
#include "platform/module_loader.h"

namespace quorlane::platform {

struct CryptoModule {
  ModuleHeader header;
  // A running MD5 digest: a context (an EVP_MD_CTX), or null when libcrypto
  // offers no MD5. Update and finish give false on failure; finish gives
  // the digest once. Free takes null too.
  void* (*md5Begin)();
  bool (*md5Update)(void* context, std::span<const std::uint8_t> bytes);
  bool (*md5Finish)(void* context, Md5Digest& digest);
  void (*md5Free)(void* context);
  // base64Encode and base64Decode (platform/base64.h).
  std::string (*base64Encode)(std::span<const std::uint8_t> bytes);
  std::optional<std::vector<std::uint8_t>> (*base64Decode)(std::string_view text);
};

// The crypto module's table, loaded on first use, or its stand-in (md5.cpp).
const CryptoModule& cryptoModule();

}  // namespace quorlane::platform

QUORLANE_MODULE_ENTRY const quorlane::platform::ModuleHeader* quorlane_module_crypto();

#endif  // QUORLANE_PLATFORM_CRYPTO_CRYPTO_MODULE_H
