// SHA-256 digests and their one text form: 64 lower-case hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // OpenSSL's digest context

namespace vt::base {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

// A digest taken over bytes given piece by piece, for input that is made as it is
// hashed: the same digest as sha256 of the pieces joined.
class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  ~Sha256Stream();

  void update(std::string_view bytes);
  // The digest's text; the stream takes no more bytes after it.
  std::string finish_hex();

 private:
  evp_md_ctx_st* context_;
};

}  // namespace vt::base
