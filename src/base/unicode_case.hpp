// Unicode case mapping of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace vt::base {

// Each character replaced by its full Unicode lower-case mapping, one character at a
// time (no context rules); ill-formed parts become U+FFFD.
std::string to_lower_case(std::string_view text);

}  // namespace vt::base
