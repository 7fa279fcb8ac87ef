#include "platform/env.hpp"

#include <cstdlib>

#include "base/utf8.hpp"
#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.hpp"
#endif

namespace vt::platform {

#ifdef _WIN32
// The process's own environment block, in UTF-16: getenv would give the C runtime's
// copy in the ANSI code page.
std::optional<std::string> env_text(const char* name) {
  const std::wstring wide_name = wide_from_utf8(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                              static_cast<DWORD>(value.size()));
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (n < value.size()) {
      value.resize(n);
      return utf8_from_valid_wide(value);
    }
    value.resize(n);  // the size it needs, with the terminating zero
  }
}
#else
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}
#endif

std::optional<std::string> env_nonempty(const char* name) {
  auto value = env_text(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace vt::platform
