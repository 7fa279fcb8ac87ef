// Trimming white space at both ends of a text: by the Unicode White_Space property for
// what people type, by ASCII for what programs write.
#pragma once

#include <string_view>

namespace vt::base {

// True for the code points of the Unicode White_Space property.
bool is_unicode_space(char32_t code_point);

// The text without Unicode white space at either end. Ill-formed bytes count as text.
std::string_view trim_unicode_space(std::string_view text);

// The text without ASCII white space (space, tab, line feed, vertical tab, form feed,
// carriage return) at either end, for texts of protocols and programs.
std::string_view trim_ascii_space(std::string_view text);

}  // namespace vt::base
