// The file lock over LockFileEx on the file's first byte. The handle is not inheritable,
// so no child process keeps the lock after this one lets go.
#include <windows.h>

#include <optional>

#include "base/error.hpp"
#include "platform/file_lock.hpp"

namespace vt::platform {

namespace {

FileLockError open_error(const std::filesystem::path& path, DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: {
      // Also what opening a folder as a file answers.
      const DWORD attributes = ::GetFileAttributesW(path.c_str());
      const bool folder =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      return folder ? FileLockError::NotRegularFile : FileLockError::ReadOnly;
    }
    case ERROR_WRITE_PROTECT:
      return FileLockError::ReadOnly;
    default:
      return FileLockError::Other;
  }
}

// What an open handle names, when it is not a plain file on a disk.
std::optional<FileLockError> not_a_plain_file(HANDLE file) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return FileLockError::NotRegularFile;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return FileLockError::Other;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return FileLockError::SymbolicLink;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileLockError::NotRegularFile;
  return std::nullopt;
}

}  // namespace

std::expected<FileLock::NativeFile, FileLockError> FileLock::open_file(
    const std::filesystem::path& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it points at.
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return base::fail(open_error(path, ::GetLastError()));
  if (const auto wrong = not_a_plain_file(file)) {
    ::CloseHandle(file);
    return base::fail(*wrong);
  }
  return file;
}

std::expected<bool, FileLockError> FileLock::try_lock(NativeFile file) {
  OVERLAPPED at{};
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    return true;
  if (::GetLastError() == ERROR_LOCK_VIOLATION) return false;
  return base::fail(FileLockError::Other);
}

void FileLock::close_file(NativeFile file) {
  ::CloseHandle(file);
}

}  // namespace vt::platform
