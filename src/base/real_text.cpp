#include "base/real_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace vt::base {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// For a decimal text out of a double's range, whether it is too large rather than too
// small: whether its first significant digit stands at or above the units once the
// exponent is applied. The text has the syntax that std::from_chars accepted.
bool magnitude_at_least_one(std::string_view text) {
  constexpr std::int64_t kFar = 1'000'000'000;
  std::size_t i = text.starts_with('-') ? 1 : 0;
  std::int64_t order = -kFar;  // the power of ten of the first significant digit
  const std::size_t integer = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  for (std::size_t j = integer; j < i; ++j) {
    if (text[j] != '0') {
      order = static_cast<std::int64_t>(i - j) - 1;
      break;
    }
  }
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction = ++i;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      if (order == -kFar && text[i] != '0') order = -static_cast<std::int64_t>(i - fraction) - 1;
    }
  }
  std::int64_t exponent = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size() && exponent < kFar; ++i) exponent = exponent * 10 + (text[i] - '0');
  }
  return order + (negative ? -exponent : exponent) >= 0;
}

}  // namespace

std::optional<double> read_real_text(std::string_view text) {
  double real = 0;
  const char* const last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, real);
  if (text.empty() || end != last) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves `real` untouched here.
    const double magnitude =
        magnitude_at_least_one(text) ? std::numeric_limits<double>::infinity() : 0.0;
    return text.starts_with('-') ? -magnitude : magnitude;
  }
  if (error != std::errc()) return std::nullopt;
  return real;
}

}  // namespace vt::base
