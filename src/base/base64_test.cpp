/*
 * Runs base64 both ways over each tail length, then feeds the decoder white space and malformed
 * text.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace vt::base {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(Base64, EncodesAndDecodesEveryPaddingLength) {
  const struct {
    std::string_view plain, encoded;
  } cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string_view("\xff\xfe\x00", 3), "//4A"}};
  // The last case has an explicit length because its zero byte would otherwise end the literal;
  // its encoding also uses '/'.
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(bytes_of(c.plain)), c.encoded);
    EXPECT_EQ(base64_decode(c.encoded), bytes_of(c.plain)) << c.encoded;
  }
}

TEST(Base64, DecodingSkipsWhiteSpaceAndRefusesTheRest) {
  EXPECT_EQ(base64_decode("\n\tZm9v\n  Yg==\n"), bytes_of("foob"));
  // Among these, "Z" and "Zm9vY" leave a lone character, and "Zg=" stops one pad short.
  for (const std::string_view bad : {"Zm9v*", "Z", "Zm9vY", "Zg=", "Zg===", "=Zg=", "Zg==Zg=="}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace vt::base
