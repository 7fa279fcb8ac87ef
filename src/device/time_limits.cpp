/*
 * Keeps the one set of time limits in force, swaps it for the lifetime of a ScopedTimeLimits, and
 * reads overrides from JSON by field name. time_limits() returns a reference to the very object a
 * swap assigns to, so a reference taken earlier sees the new values. Reading JSON changes only the
 * copy it returns.
 */
#include "device/time_limits.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace vt::device {
namespace {

// Built on first use. Nothing locks later assignments, so a swap must not run alongside a reader.
TimeLimits& current() {
  static TimeLimits limits;
  return limits;
}

struct NamedLimit {
  std::string_view name;
  Duration TimeLimits::*limit;
};

constexpr auto kNamedLimits = std::to_array<NamedLimit>({
    {"usbmux_connect", &TimeLimits::usbmux_connect},
    {"read_pair_record", &TimeLimits::read_pair_record},
    {"list_devices", &TimeLimits::list_devices},
    {"lockdown_connect", &TimeLimits::lockdown_connect},
    {"start_session", &TimeLimits::start_session},
    {"get_value", &TimeLimits::get_value},
    {"cloud_configuration", &TimeLimits::cloud_configuration},
    {"springboard_connect", &TimeLimits::springboard_connect},
    {"get_icon_state", &TimeLimits::get_icon_state},
    {"icon_metrics", &TimeLimits::icon_metrics},
    {"installed_apps", &TimeLimits::installed_apps},
    {"icon_png", &TimeLimits::icon_png},
    {"set_icon_state_send", &TimeLimits::set_icon_state_send},
    {"set_icon_state_reply", &TimeLimits::set_icon_state_reply},
    {"read_back_pause", &TimeLimits::read_back_pause},
    {"uninstall_connect", &TimeLimits::uninstall_connect},
    {"uninstall_request", &TimeLimits::uninstall_request},
    {"busy_lock_wait", &TimeLimits::busy_lock_wait},
});

// TimeLimits holds nothing but Duration fields, so its size gives their number. A field added
// without a name stops the build.
static_assert(sizeof(TimeLimits) == kNamedLimits.size() * sizeof(Duration),
              "every time limit has its name here");

// Longer than any test waits, and far from overflowing a clock's duration.
constexpr std::uint64_t kMaxLimitMillis = 24 * 60 * 60 * 1000;

}  // namespace

base::Result<TimeLimits> time_limits_from_json(const nlohmann::json& limits, TimeLimits base) {
  if (!limits.is_object())
    return base::fail(base::ErrorCode::Host, "Time limits must be a JSON object");
  for (const auto& [name, value] : limits.items()) {
    const auto named = std::ranges::find(kNamedLimits, name, &NamedLimit::name);
    if (named == kNamedLimits.end())
      return base::fail(
          base::make_error_owned(base::ErrorCode::Host, "Unknown time limit " + name));
    // 250.0 is refused as a floating-point number. An unsigned value too large for int64 turns
    // negative in the conversion and is refused as well.
    const bool count = value.is_number_integer() && value.get<std::int64_t>() >= 0;
    if (!count || value.get<std::uint64_t>() > kMaxLimitMillis) {
      return base::fail(base::make_error_owned(
          base::ErrorCode::Host,
          "Time limit " + name + " must be a count of milliseconds up to a day"));
    }
    base.*(named->limit) = std::chrono::milliseconds(value.get<std::uint64_t>());
  }
  return base;
}

const TimeLimits& time_limits() {
  return current();
}

// The old limits are saved before the body overwrites them. Nested scopes must end in reverse
// order to restore correctly.
ScopedTimeLimits::ScopedTimeLimits(const TimeLimits& limits) : saved_(current()) {
  current() = limits;
}

ScopedTimeLimits::~ScopedTimeLimits() {
  current() = saved_;
}

}  // namespace vt::device
