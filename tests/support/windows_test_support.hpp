// Helpers of the Windows tests: a fresh folder for one test, and an environment
// variable set for one test (in the process's own block, which children inherit and
// the platform layer reads).
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace vt::testing {

class WinTempDir {
 public:
  // `name` may hold any characters; a serial keeps folders of one run apart.
  explicit WinTempDir(const std::wstring& name = L"vt-test") {
    static std::atomic<unsigned> serial{0};
    path_ =
        std::filesystem::temp_directory_path() /
        (name + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(serial++));
    std::filesystem::create_directories(path_);
  }
  ~WinTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WinTempDir(const WinTempDir&) = delete;
  WinTempDir& operator=(const WinTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  // Sets the variable, or removes it when `value` is nothing; the old value comes back.
  ScopedEnv(std::wstring name, const std::optional<std::wstring>& value) : name_(std::move(name)) {
    wchar_t old[32767];
    const DWORD n = ::GetEnvironmentVariableW(name_.c_str(), old, 32767);
    if (n > 0 && n < 32767) old_ = std::wstring(old, n);
    ::SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

}  // namespace vt::testing
