// The texts of a moment in UTC that files and replies carry, to the microsecond.
#pragma once

#include <chrono>
#include <string>

namespace vt::base {

using SystemTime = std::chrono::system_clock::time_point;

// "20261214T030405123456Z": sorts in time order, fit for a file name.
std::string utc_compact_micros(SystemTime when);

// "2026-12-14T03:04:05.123456+00:00": RFC 3339 with six fractional digits.
std::string utc_rfc3339_micros(SystemTime when);

}  // namespace vt::base
