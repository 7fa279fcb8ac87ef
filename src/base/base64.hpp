// Base64 (the standard alphabet, with padding), as property lists and certificates use it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt::base {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// White space anywhere is skipped and final padding may be left out; any other
// character outside the alphabet, or padding in the wrong place, gives none.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace vt::base
