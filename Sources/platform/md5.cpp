/*
 * Feeds bytes to an OpenSSL digest context and guards the sequence with failed_, which a setup or
 * update error sets and which makes later updates do nothing and finish return nothing.
 */
#include "platform/md5.h"

#include <openssl/evp.h>

#include <utility>

namespace quorlane::platform {

namespace {

EVP_MD_CTX* raw(void* context) { return static_cast<EVP_MD_CTX*>(context); }

}  // namespace

Md5::Md5() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  context_ = reinterpret_cast<Context*>(context);
  failed_ = context == nullptr || EVP_DigestInit_ex(context, EVP_md5(), nullptr) != 1;
}

Md5::Md5(Md5&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), failed_(std::exchange(other.failed_, true)) {}

// Frees this object's own context before taking the other's; the self-check keeps that free from
// destroying the context about to be kept.
Md5& Md5::operator=(Md5&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(raw(context_));
    context_ = std::exchange(other.context_, nullptr);
    failed_ = std::exchange(other.failed_, true);
  }
  return *this;
}

Md5::~Md5() { EVP_MD_CTX_free(raw(context_)); }

void Md5::update(std::span<const std::uint8_t> bytes) {
  // An empty span adds nothing, and returning here keeps its possibly null pointer from OpenSSL.
  if (failed_ || context_ == nullptr || bytes.empty()) return;
  failed_ = EVP_DigestUpdate(raw(context_), bytes.data(), bytes.size()) != 1;
}

std::optional<Md5Digest> Md5::finish() {
  if (failed_ || context_ == nullptr) return std::nullopt;
  Md5Digest digest{};
  unsigned int size = 0;
  failed_ = true;  // a digest comes out once
  if (EVP_DigestFinal_ex(raw(context_), digest.data(), &size) != 1 || size != digest.size()) return std::nullopt;
  return digest;
}

}  // namespace quorlane::platform
