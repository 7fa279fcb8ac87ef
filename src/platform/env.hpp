// Environment variables, as text.
#pragma once

#include <optional>
#include <string>

namespace vt::platform {

// The variable's value when it is set and valid UTF-8, else nothing.
std::optional<std::string> env_text(const char* name);

// Like env_text, but an empty value counts as unset.
std::optional<std::string> env_nonempty(const char* name);

}  // namespace vt::platform
