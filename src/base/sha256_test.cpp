/*
 * Checks the one-shot digest against fixed values, then the stream against the one-shot digest.
 */
#include "base/sha256.hpp"

#include <gtest/gtest.h>

namespace vt::base {
namespace {

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Stream, PiecesGiveTheDigestOfTheWhole) {
  const std::string text(1000, 'x');
  // SHA-256 works on 64-byte blocks: pieces of 63 straddle the block boundaries, pieces of 64 meet
  // them, and the last size feeds everything at once.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, text.size()}) {
    Sha256Stream stream;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      stream.update(std::string_view(text).substr(at, piece));
    }
    EXPECT_EQ(stream.finish_hex(), sha256_hex(text)) << piece;
  }
  EXPECT_EQ(Sha256Stream().finish_hex(), sha256_hex(""));
}

}  // namespace
}  // namespace vt::base
