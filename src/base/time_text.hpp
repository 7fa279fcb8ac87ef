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

// RFC 3339 with as few fractional digits as keep the moment to the nanosecond: none,
// 3, 6 or 9 ("2026-12-14T03:04:05+00:00", "2026-12-14T03:04:05.120+00:00").
std::string utc_rfc3339(SystemTime when);

// "20261214T030405Z": to the second, fit for a file name.
std::string utc_compact_seconds(SystemTime when);

}  // namespace vt::base
