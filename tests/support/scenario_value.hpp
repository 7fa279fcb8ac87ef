// Property-list values in the simulated phone's scenario form: JSON as it stands, with
// {"$date": RFC 3339 text} for dates; data and uids, which layouts do not hold, as null.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "base/time_text.hpp"
#include "plist/value.hpp"

namespace vt::testing {

inline nlohmann::json scenario_value(const plist::Value& value) {
  using nlohmann::json;
  return value.visit([](const auto& v) -> json {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, plist::Array>) {
      json out = json::array();
      for (const auto& item : v) out.push_back(scenario_value(item));
      return out;
    } else if constexpr (std::is_same_v<T, plist::Dict>) {
      json out = json::object();
      for (const auto& entry : v) out[entry.key.str()] = scenario_value(entry.value);
      return out;
    } else if constexpr (std::is_same_v<T, plist::Date>) {
      const auto since_2001 = std::chrono::duration<double>(v.seconds());
      const auto when = std::chrono::sys_days(std::chrono::year(2001) / 1 / 1) +
                        std::chrono::duration_cast<std::chrono::microseconds>(since_2001);
      return {{"$date", base::utc_rfc3339_micros(when)}};
    } else if constexpr (std::is_same_v<T, double>) {
      return {{"$real", v}};
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                         std::is_same_v<T, std::uint64_t>) {
      return v;
    } else if constexpr (std::is_same_v<T, plist::String>) {
      return v.str();
    } else {
      return nullptr;
    }
  });
}

}  // namespace vt::testing
