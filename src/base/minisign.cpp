/*
 * Reads minisign key and signature text and checks Ed25519 signatures through OpenSSL. Text is
 * split into views of the caller's buffer, base64 lines are decoded at an exact size, and fields
 * are then copied from fixed offsets. Verification ties the first signature to the data, then the
 * trusted comment to that signature, and both must hold. Malformed text and failed OpenSSL calls
 * end in nullopt or false.
 */
#include "base/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/base64.hpp"

namespace vt::base {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The views point into `text`, which must outlive them. A final newline adds no empty line, but
// inner blank lines are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The base64 line decoded, only when it holds exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_exact(std::string_view line, std::size_t size) {
  auto bytes = base64_decode(line);
  // Callers index into the result without further bounds checks, relying on this exact size.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

bool ed25519_verify(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
      EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
  if (!pkey || !ctx) return false;
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a named
  // digest here.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // A mismatch gives 0 and other errors may give a negative value, so only 1 counts as success.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 64> digest;
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_blake2b512(), nullptr) != 1 ||
      size != digest.size())
    return std::nullopt;
  return digest;
}

}  // namespace

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  std::vector<std::string_view> lines = lines_of(file_text);
  // Blank lines go first, so that one at the top can't hide the comment line from the check on
  // `front()`.
  std::erase_if(lines, [](std::string_view line) { return line.empty(); });
  if (!lines.empty() && lines.front().starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return std::nullopt;
  // Two algorithm bytes, eight of key id and 32 of key: 42 in all, so the key starts at offset 10.
  const auto bytes = decode_exact(lines[0], 2 + 8 + 32);
  if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

bool minisign_verify(const MinisignPublicKey& key, std::string_view signature_file,
                     std::span<const std::uint8_t> data) {
  std::vector<std::string_view> lines = lines_of(signature_file);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return false;
  const auto signature = decode_exact(lines[1], 2 + 8 + 64);
  const auto global = decode_exact(lines[3], 64);
  if (!signature || !global) return false;
  if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2)) return false;
  const std::span<const std::uint8_t> sig(signature->data() + 10, 64);

  const char alg_0 = static_cast<char>((*signature)[0]);
  const char alg_1 = static_cast<char>((*signature)[1]);
  // Stays false when the algorithm bytes are neither "Ed" nor "ED", which refuses the file.
  bool data_ok = false;
  if (alg_0 == 'E' && alg_1 == 'd') {
    data_ok = ed25519_verify(key.key, sig, data);
  } else if (alg_0 == 'E' && alg_1 == 'D') {
    const auto digest = blake2b512(data);
    data_ok = digest && ed25519_verify(key.key, sig, *digest);
  }
  if (!data_ok) return false;

  // The trusted comment is signed together with the signature it accompanies.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix:
  // "timestamp:0" makes 75 bytes.
  std::vector<std::uint8_t> bound(sig.begin(), sig.end());
  bound.insert(bound.end(), comment.begin(), comment.end());
  return ed25519_verify(key.key, *global, bound);
}

}  // namespace vt::base
