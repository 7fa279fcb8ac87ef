// UTF-8 and the UTF-16 of the Windows API. Windows only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt::platform {

// Ill-formed input parts become U+FFFD either way.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

// Nothing when the text is not valid UTF-16 (a surrogate without its pair).
std::optional<std::string> utf8_from_valid_wide(std::wstring_view text);

}  // namespace vt::platform
