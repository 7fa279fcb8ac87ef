// Reading a real number from its decimal text the way the C library's strtod does, but
// without a locale: a magnitude beyond a double's range reads as infinity, and one below
// its smallest step as zero, each with the text's sign.
#pragma once

#include <optional>
#include <string_view>

namespace vt::base {

// The double that the whole text stands for, in what std::from_chars accepts by
// default: [-]digits[.digits][(e|E)[+|-]digits], "inf", "infinity" or "nan" in any
// case. Nothing, when the text holds anything else.
std::optional<double> read_real_text(std::string_view text);

}  // namespace vt::base
