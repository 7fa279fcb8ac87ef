/*
 * Claims a name by creating a mutex and keeping its handle open; the mutex's existence is the
 * claim, and no thread ever owns it.
 */
#include "platform/instance_mutex_windows.hpp"

#include <windows.h>

#include <string>

namespace vt::platform {

std::optional<InstanceMutex> InstanceMutex::claim(std::wstring_view name) {
  const std::wstring full = L"Local\\" + std::wstring(name);
  const HANDLE handle = ::CreateMutexW(nullptr, FALSE, full.c_str());
  if (handle == nullptr) {
    if (::GetLastError() == ERROR_ACCESS_DENIED) return std::nullopt;
    return InstanceMutex(nullptr);
  }
  // CreateMutexW also succeeds on an existing mutex; keeping that handle would hold the name after
  // the first instance ends.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(handle);
    return std::nullopt;
  }
  return InstanceMutex(handle);
}

InstanceMutex::~InstanceMutex() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

}  // namespace vt::platform
