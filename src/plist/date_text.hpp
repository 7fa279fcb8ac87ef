// The ISO 8601 text of a property-list date ("2001-01-01T00:00:00Z"), which counts
// seconds from 2001-01-01T00:00:00Z. Internal to the plist library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt::plist::detail {

// Whole seconds, rounded down; none when not finite or outside the years 1 to 9999.
std::optional<std::string> format_date(double seconds);

// "YYYY-MM-DDTHH:MM:SSZ"; none for any other text or a field out of range.
std::optional<double> parse_date(std::string_view text);

}  // namespace vt::plist::detail
