// One running instance per Windows session: a named mutex that the first instance
// creates and keeps, and that a second start finds taken. The system removes it when its
// last holder ends, however it ends. Windows only; on Linux the shell's GtkApplication
// does this over the session bus.
#pragma once

#include <optional>
#include <string_view>

namespace vt::platform {

class InstanceMutex {
 public:
  // The mutex `Local\<name>` (the current session's), or nothing when another instance
  // already holds it (or holds it out of reach, as an elevated one does). A mutex that
  // cannot be made for any other reason counts as free: the program then runs as if it
  // were the only one.
  static std::optional<InstanceMutex> claim(std::wstring_view name);

  InstanceMutex(InstanceMutex&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  InstanceMutex& operator=(InstanceMutex&&) = delete;
  InstanceMutex(const InstanceMutex&) = delete;
  InstanceMutex& operator=(const InstanceMutex&) = delete;
  ~InstanceMutex();

 private:
  explicit InstanceMutex(void* handle) : handle_(handle) {}
  void* handle_;  // a HANDLE; null when the mutex could not be made
};

}  // namespace vt::platform
