// UTF-8 checks. Text from the environment, the phone and servers arrives as bytes.
#pragma once

#include <string_view>

namespace vt::base {

bool is_valid_utf8(std::string_view bytes);

}  // namespace vt::base
