#include "platform/env.hpp"

#include <cstdlib>

#include "base/utf8.hpp"

namespace vt::platform {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_nonempty(const char* name) {
  auto value = env_text(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace vt::platform
