/*
 * Exercises key parsing and signature checking with key pairs generated at run time and with fixed
 * signature files. Signer writes both file formats as text, and the tests then alter the data, the
 * key or a single line and expect a refusal. The fixed files matter because Signer and the
 * verifier could otherwise agree on the same misreading of the format.
 */
#include "base/minisign.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "base/base64.hpp"

namespace vt::base {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// A key pair made fresh for the test, signing the way minisign does.
class Signer {
 public:
  // The default key id is the same for each Signer while the key pair is fresh, so two default
  // signers differ only in their keys.
  explicit Signer(Bytes key_id = {1, 2, 3, 4, 5, 6, 7, 8}) : key_id_(std::move(key_id)) {
    // Must start null: EVP_PKEY_keygen allocates a key only then, and would otherwise write into
    // the one pointed at.
    EVP_PKEY* made = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &made);
    EVP_PKEY_CTX_free(ctx);
    key_.reset(made);
  }

  // Encodes 2 + 8 + 32 = 42 bytes in the order the parser copies them out: algorithm, key id, raw
  // key.
  std::string public_key_file() const {
    Bytes raw(32);
    // Goes in as the buffer's capacity and comes back as the length written.
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &size);
    Bytes line = bytes_of("Ed");
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), raw.begin(), raw.end());
    return "untrusted comment: minisign public key\n" + base64_encode(line) + "\n";
  }

  // prehashed: the "ED" form, over the BLAKE2b-512 digest.
  std::string signature_file(const Bytes& data, bool prehashed = true,
                             std::string comment = "timestamp:1765872000\tfile:vellumtide") const {
    Bytes message = data;
    if (prehashed) {
      // Makes room for the 64-byte digest. The hash reads `data`, not `message`, so overwriting
      // the copy is harmless.
      message.resize(64);
      unsigned int size = 0;
      EVP_Digest(data.data(), data.size(), message.data(), &size, EVP_blake2b512(), nullptr);
    }
    const Bytes sig = sign(message);
    Bytes line = bytes_of(prehashed ? "ED" : "Ed");
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), sig.begin(), sig.end());
    // The second signature covers the raw first signature and then the comment text, without the
    // "trusted comment: " prefix or the newline. The verifier rebuilds these same bytes, so the
    // order and content must match on both sides.
    Bytes bound = sig;
    bound.insert(bound.end(), comment.begin(), comment.end());
    return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
           "\ntrusted comment: " + comment + "\n" + base64_encode(sign(bound)) + "\n";
  }

 private:
  // Uses the one-shot call with a null digest, as Ed25519 requires. The result is 64 bytes
  // whatever the message length, which is why one buffer size serves both signatures.
  Bytes sign(const Bytes& message) const {
    Bytes sig(64);
    std::size_t size = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx, sig.data(), &size, message.data(), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }

  Bytes key_id_;
  // The deleter is a function pointer, so it has to be given here; the constructor later puts the
  // generated key in with `reset`.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

// Returns owned strings, so that a line can be replaced. Text after the last newline is dropped,
// which loses nothing here because Signer ends its files with one.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(file.substr(start, end - start));
  return lines;
}

// Lines count from 0: 1 is the signature, 2 the trusted comment, 3 the global signature. `at`
// throws on a wrong index, so a mistaken case can't pass unnoticed with an unchanged file.
std::string replace_line(const std::string& file, std::size_t index, const std::string& line) {
  std::vector<std::string> lines = lines_of(file);
  lines.at(index) = line;
  std::string joined;
  for (const auto& l : lines) joined += l + "\n";
  return joined;
}

TEST(Minisign, AcceptsOnlyTheSignedBytesUnderTheRightKey) {
  const Signer signer;
  const auto key = parse_minisign_public_key(signer.public_key_file());
  ASSERT_TRUE(key.has_value());
  const Bytes package = bytes_of("#!/bin/sh\necho new release\n");

  EXPECT_TRUE(minisign_verify(*key, signer.signature_file(package, true), package));
  EXPECT_TRUE(minisign_verify(*key, signer.signature_file(package, false), package));

  Bytes changed = package;
  // Flips the lowest bit of the final newline, 0x0a to 0x0b, so the content differs while the
  // length stays the same.
  changed.back() ^= 1;
  EXPECT_FALSE(minisign_verify(*key, signer.signature_file(package), changed));
  Bytes longer = package;
  longer.push_back('\n');
  EXPECT_FALSE(minisign_verify(*key, signer.signature_file(package), longer));

  const Signer stranger;  // same key id, other key
  EXPECT_FALSE(minisign_verify(*key, stranger.signature_file(package), package));
  // Here the key id differs too, so the verifier refuses at the id comparison, before checking a
  // signature.
  const Signer other_id(Bytes{8, 7, 6, 5, 4, 3, 2, 1});
  const auto other_key = parse_minisign_public_key(other_id.public_key_file());
  EXPECT_FALSE(minisign_verify(*other_key, signer.signature_file(package), package));
}

TEST(Minisign, RefusesAlteredOrMalformedSignatureFiles) {
  const Signer signer;
  const auto key = parse_minisign_public_key(signer.public_key_file());
  const Bytes package = bytes_of("payload");
  const std::string good = signer.signature_file(package);
  // Ed25519 is deterministic, so the same key and data give the same first signature as in `good`.
  // Only the comment and the global signature differ, and swapping in the latter tests the comment
  // binding alone.
  const std::string other_comment = signer.signature_file(package, true, "timestamp:0");
  // The search for the trusted comment starts at 10 because "untrusted comment: " itself contains
  // "trusted comment: " at offset 2. Cutting at the later match leaves two lines of the four
  // required.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"trusted comment changed", replace_line(good, 2, "trusted comment: timestamp:1")},
      {"global signature of another comment", replace_line(good, 3, lines_of(other_comment)[3])},
      {"no trusted comment", good.substr(0, good.find("trusted comment: ", 10))},
      {"signature line not base64", replace_line(good, 1, "not base64!")},
      {"unknown algorithm", replace_line(good, 1, base64_encode(bytes_of(std::string(74, 'x'))))},
      {"empty", ""},
  };
  for (const auto& [what, file] : cases) EXPECT_FALSE(minisign_verify(*key, file, package)) << what;
}

// The fixed files cover both the prehashed and the direct form under one key. Their trusted
// comments are signed, tabs included, so these strings must be kept byte for byte.
TEST(Minisign, VerifiesSignaturesMadeByTheMinisignTool) {
  const auto key =
      parse_minisign_public_key("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3");
  ASSERT_TRUE(key.has_value());
  const std::string prehashed =
      "untrusted comment: signature from minisign secret key\n"
      "RUQf6LRCGA9i559r3g7V1qNyJDApGip8MfqcadIgT9CuhV3EMhHoN1mGTkUidF/"
      "z7SrlQgXdy8ofjb7bNJJylDOocrCo8KLzZwo=\n"
      "trusted comment: timestamp:1633700835\tfile:test\tprehashed\n"
      "wLMDjy9FLAuxZ3q4NlEvkgtyhrr0gtTu6KC4KBJdITbbOeAi1zBIYo0v4iTgt8jJpIidRJnp94ABQkJAgAooBQ==\n";
  const std::string legacy =
      "untrusted comment: signature from minisign secret key\n"
      "RWQf6LRCGA9i59SLOFxz6NxvASXDJeRtuZykwQepbDEGt87ig1BNpWaVWuNrm73YiIiJbq71Wi+"
      "dP9eKL8OC351vwIasSSbXxwA=\n"
      "trusted comment: timestamp:1555779966\tfile:test\n"
      "QtKMXWyYcwdpZAlPF7tE2ENJkRd1ujvKjlj1m9RtHTBnZPa5WKU5uWRs5GoP5M/VqE81QFuMKI5k/SfNQUaOAA==\n";
  EXPECT_TRUE(minisign_verify(*key, prehashed, bytes_of("test")));
  EXPECT_TRUE(minisign_verify(*key, legacy, bytes_of("test")));
  // A change of case in one letter keeps the length but alters the digest, so the signature no
  // longer fits.
  EXPECT_FALSE(minisign_verify(*key, prehashed, bytes_of("tesT")));
}

TEST(Minisign, ReadsThePublicKeyFileWithOrWithoutItsComment) {
  const Signer signer;
  const std::string file = signer.public_key_file();
  // What follows the first newline is the key line alone, with its own line end.
  const std::string key_line = file.substr(file.find('\n') + 1);
  EXPECT_TRUE(parse_minisign_public_key(file).has_value());
  EXPECT_TRUE(parse_minisign_public_key(key_line).has_value());
  // With the comment line removed no line remains, and the parser wants exactly one.
  EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\n").has_value());
  EXPECT_FALSE(parse_minisign_public_key(file + key_line).has_value());  // two keys
  // Valid base64 with the right algorithm bytes, but it decodes to 10 bytes, not 42: the key
  // itself is absent.
  EXPECT_FALSE(parse_minisign_public_key(base64_encode(bytes_of("Ed12345678"))).has_value());
}

}  // namespace
}  // namespace vt::base
