/*
 * Makes a version 4 UUID from 16 random bytes, or returns a Host error when the generator fails.
 */
#include "base/uuid.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdint>

#include "base/hex.hpp"

namespace vt::base {

Result<std::string> uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  // OpenSSL's default generator is seeded from the operating system (getrandom).
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return fail(ErrorCode::Host, "Could not create a random identifier");
  }
  // The top four bits of byte 6 hold the version, 4; the top two of byte 8 hold the variant,
  // binary 10.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  const std::string hex = to_hex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace vt::base
