// The file lock over LockFileEx on the file's first byte. The handle is not inheritable,
// so no child process keeps the lock after this one lets go.
#include <windows.h>

#include "base/error.hpp"
#include "platform/file_lock.hpp"

namespace vt::platform {

namespace {

std::error_code last_error() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

}  // namespace

std::expected<FileLock::NativeFile, std::error_code> FileLock::open_file(
    const std::filesystem::path& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return base::fail(last_error());
  return file;
}

std::expected<bool, std::error_code> FileLock::try_lock(NativeFile file) {
  OVERLAPPED at{};
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    return true;
  if (::GetLastError() == ERROR_LOCK_VIOLATION) return false;
  return base::fail(last_error());
}

void FileLock::close_file(NativeFile file) {
  ::CloseHandle(file);
}

}  // namespace vt::platform
