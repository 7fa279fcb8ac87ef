/*
 * Checks read_real_text on numbers within a double's range, on magnitudes past either end of it,
 * and on texts it must refuse.
 */
#include "base/real_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt::base {
namespace {

TEST(ReadRealText, ReadsWhatFitsAndSaturatesWhatDoesNot) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Some cases set zeros against the exponent: 0.001e312 is 1e309, too large, while 1000e-327 is
  // 1e-324, which rounds to zero.
  const struct {
    std::string_view text;
    double value;
  } cases[] = {
      {"1.5e3", 1500.0},      {"-0.25", -0.25},   {".5", 0.5},
      {"1e-310", 1e-310},  // subnormal, still in range
      {"1e400", kInf},        {"-1e400", -kInf},  {"123456789e305", kInf},
      {"0.000001e-320", 0.0}, {"1e-400", 0.0},    {"-1e-400", -0.0},
      {"0.001e312", kInf},    {"1000e-327", 0.0}, {"-infinity", -kInf},
  };
  for (const auto& c : cases) {
    const auto value = read_real_text(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(*value, c.value) << c.text;
    // -0.0 equals 0.0 under EXPECT_EQ, so only the sign bit shows that "-1e-400" kept its sign.
    EXPECT_EQ(std::signbit(*value), std::signbit(c.value)) << c.text;
  }
  // NaN is unequal even to itself, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(*read_real_text("nan")));
}

TEST(ReadRealText, RefusesAnythingButANumber) {
  for (const std::string_view text : {"", "+1", " 1", "1 ", "1e", "0x10", "1,5", "e5", "-"}) {
    EXPECT_FALSE(read_real_text(text)) << text;
  }
}

}  // namespace
}  // namespace vt::base
