// MD5 digests; the digest itself is libcrypto's, in the crypto module.
#include "platform/md5.h"

#include <utility>

#include "platform/crypto/crypto_module.h"
#include "platform/module_loader.h"

namespace quorlane::platform {

namespace {

// Without the crypto module libcrypto offers nothing: every digest fails,
// as in a build restricted to FIPS algorithms, and base64 neither encodes
// nor decodes.
void* noMd5() { return nullptr; }
bool noUpdate(void*, std::span<const std::uint8_t>) { return false; }
bool noFinish(void*, Md5Digest&) { return false; }
void noFree(void*) {}
std::string noEncoding(std::span<const std::uint8_t>) { return {}; }
std::optional<std::vector<std::uint8_t>> noDecoding(std::string_view) { return std::nullopt; }

}  // namespace

const CryptoModule& cryptoModule() {
  static const CryptoModule kStandIn{
      {kModuleStamp, sizeof(CryptoModule)}, &noMd5, &noUpdate, &noFinish, &noFree, &noEncoding, &noDecoding};
  static const CryptoModule* const loaded = loadModuleTable<CryptoModule>("crypto");
  return loaded != nullptr ? *loaded : kStandIn;
}

Md5::Md5() {
  context_ = static_cast<Context*>(cryptoModule().md5Begin());
  failed_ = context_ == nullptr;
}

Md5::Md5(Md5&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), failed_(std::exchange(other.failed_, true)) {}

Md5& Md5::operator=(Md5&& other) noexcept {
  if (this != &other) {
    cryptoModule().md5Free(static_cast<void*>(context_));
    context_ = std::exchange(other.context_, nullptr);
    failed_ = std::exchange(other.failed_, true);
  }
  return *this;
}

Md5::~Md5() {
  if (context_ != nullptr) cryptoModule().md5Free(static_cast<void*>(context_));
}

void Md5::update(std::span<const std::uint8_t> bytes) {
  if (failed_ || context_ == nullptr || bytes.empty()) return;
  failed_ = !cryptoModule().md5Update(static_cast<void*>(context_), bytes);
}

std::optional<Md5Digest> Md5::finish() {
  if (failed_ || context_ == nullptr) return std::nullopt;
  Md5Digest digest{};
  failed_ = true;  // a digest comes out once
  if (!cryptoModule().md5Finish(static_cast<void*>(context_), digest)) return std::nullopt;
  return digest;
}

}  // namespace quorlane::platform
