// The grid metrics the engine reads: numbers and decimal texts as the phone and the
// front end send them, and the limits made of them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/json_member.hpp"
#include "base/trim.hpp"
#include "layout/arrangement.hpp"

namespace vt::layout {
namespace {

using nlohmann::json;

// Turns loosely typed JSON metrics into the ArrangeLimits that bound a layout. metric_or_default
// looks up a key and hands numbers to metric_number and strings to metric_text; what yields no
// positive integer is replaced by the fallback. limits_from_metrics then multiplies rows by
// columns with saturating_product.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

std::optional<std::int64_t> metric_number(const json& value) {
  // Has to precede the signed test, which unsigned values pass too; large ones would then turn
  // negative.
  if (value.is_number_unsigned()) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(value.get<std::uint64_t>(), kInt64Max));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  const double real = value.get<double>();
  // The cast at the end is undefined for NaN, so it leaves early as 0, which the caller rejects.
  if (std::isnan(real)) return 0;
  // 2^63 is exact as a double; everything from there on is beyond the signed range.
  if (real >= 9223372036854775808.0) return kInt64Max;
  if (real <= -9223372036854775808.0) return kInt64Min;
  return static_cast<std::int64_t>(std::trunc(real));
}

std::optional<std::int64_t> metric_text(std::string_view text) {
  text = base::trim_unicode_space(text);
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  // Only one sign may precede the digits, so "+-5" fails here.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // from_chars takes a '-' but not a '+'.
  if (text[0] == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits beyond the signed range are refused, not clamped as JSON numbers are, and so lead to
  // the fallback.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  // Saturates because a wrapped product could make the capacity far too small.
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
  return product;
}

std::int64_t metric_or_default(const json& metrics, std::string_view key, std::int64_t fallback) {
  const json* value = base::member(metrics, key);
  if (value == nullptr) return fallback;
  std::optional<std::int64_t> found;
  if (value->is_number()) {
    found = metric_number(*value);
  } else if (value->is_string()) {
    found = metric_text(value->get_ref<const std::string&>());
  }
  // Both 0.9, cut to 0, and "-3" end as the fallback.
  return found && *found > 0 ? *found : fallback;
}

ArrangeLimits limits_from_metrics(const json& metrics) {
  auto metric = [&](std::string_view key, std::int64_t fallback) {
    return metric_or_default(metrics, key, fallback);
  };
  // Without any metrics the capacities are 6 * 4 = 24 and 3 * 3 = 9.
  return ArrangeLimits{
      .page_capacity =
          saturating_product(metric("homeScreenIconRows", 6), metric("homeScreenIconColumns", 4)),
      .dock_max = static_cast<std::uint64_t>(metric("homeScreenIconDockMaxCount", 4)),
      .folder_page_capacity = saturating_product(metric("homeScreenIconFolderRows", 3),
                                                 metric("homeScreenIconFolderColumns", 3)),
      .folder_max_pages = static_cast<std::uint64_t>(metric("homeScreenIconFolderMaxPages", 15)),
  };
}

}  // namespace vt::layout
