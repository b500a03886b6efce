// The crypto module's MD5, over OpenSSL's EVP interface, and its entry point.
#include <openssl/evp.h>

#include "platform/crypto/crypto_module.h"

namespace quorlane::platform::crypto {

std::string base64Encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

namespace {

EVP_MD_CTX* raw(void* context) { return static_cast<EVP_MD_CTX*>(context); }

void* md5Begin() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context != nullptr && EVP_DigestInit_ex(context, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return nullptr;
  }
  return context;
}

bool md5Update(void* context, std::span<const std::uint8_t> bytes) {
  return EVP_DigestUpdate(raw(context), bytes.data(), bytes.size()) == 1;
}

bool md5Finish(void* context, Md5Digest& digest) {
  unsigned int size = 0;
  return EVP_DigestFinal_ex(raw(context), digest.data(), &size) == 1 && size == digest.size();
}

void md5Free(void* context) { EVP_MD_CTX_free(raw(context)); }

}  // namespace

}  // namespace quorlane::platform::crypto

QUORLANE_MODULE_ENTRY const quorlane::platform::ModuleHeader* quorlane_module_crypto() {
  using namespace quorlane::platform;
  static constexpr CryptoModule kTable{{kModuleStamp, sizeof(CryptoModule)},
                                       &crypto::md5Begin,
                                       &crypto::md5Update,
                                       &crypto::md5Finish,
                                       &crypto::md5Free,
                                       &crypto::base64Encode,
                                       &crypto::base64Decode};
  return &kTable.header;
}
