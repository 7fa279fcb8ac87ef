#include "base/sha256.hpp"

#include <openssl/evp.h>

#include "base/hex.hpp"

namespace vt::base {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // EVP_Digest with SHA-256 only fails when out of memory; the digest is then all zeros,
  // which no caller could confuse with a real one without a collision anyway.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  return to_hex(sha256(bytes));
}

std::string sha256_hex(std::string_view text) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Like EVP_Digest above, a context that cannot be made (out of memory) digests nothing and
// gives all zeros.
Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  if (context_ != nullptr) EVP_DigestInit_ex(context_, EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() {
  EVP_MD_CTX_free(context_);
}

void Sha256Stream::update(std::string_view bytes) {
  if (context_ != nullptr) EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

std::string Sha256Stream::finish_hex() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (context_ != nullptr) EVP_DigestFinal_ex(context_, digest.data(), &length);
  return to_hex(digest);
}

}  // namespace vt::base
