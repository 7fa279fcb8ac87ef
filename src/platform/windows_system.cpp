/*
 * Asks Windows for its shared system directory and returns it as a path, or nothing on failure.
 */
#include "platform/windows_system.hpp"

#include <windows.h>

#include <string>

namespace vt::platform {

std::optional<std::filesystem::path> windows_directory() {
  std::wstring path(MAX_PATH, L'\0');
  const UINT n = ::GetSystemWindowsDirectoryW(path.data(), static_cast<UINT>(path.size()));
  // A result of at least the buffer size is the space needed, not a written length.
  if (n == 0 || n >= path.size()) return std::nullopt;
  path.resize(n);
  return std::filesystem::path(path);
}

}  // namespace vt::platform
