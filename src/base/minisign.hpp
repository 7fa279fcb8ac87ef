// Checking minisign signatures, the format in which releases are signed. A signature
// is Ed25519 over the data itself ("Ed") or over its BLAKE2b-512 digest ("ED"), made
// by the key with the signature's key id, and a second Ed25519 signature binds the
// trusted comment to the first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vt::base {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 32> key;
};

// The public-key file: an optional "untrusted comment:" line, then the base64 key line.
std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);

// Whether `signature_file` (untrusted comment, signature, trusted comment, global
// signature: four lines) is a valid signature of exactly `data` by `key`.
bool minisign_verify(const MinisignPublicKey& key, std::string_view signature_file,
                     std::span<const std::uint8_t> data);

}  // namespace vt::base
