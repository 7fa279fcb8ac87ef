// An exclusive lock on a file that every process sees: flock() on Linux, LockFileEx on
// Windows. It is held for as long as its FileLock lives, and the system lets go of it
// when the holding process ends, however it ends. Child processes do not inherit it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

#include "base/deadline.hpp"

namespace vt::platform {

class FileLock {
 public:
#ifdef _WIN32
  using NativeFile = void*;  // a HANDLE
#else
  using NativeFile = int;
#endif

  // Takes the lock on `path`, making the file when it is missing, once no other holder
  // has it. It tries again until `deadline` and then fails with
  // std::errc::device_or_resource_busy; a deadline that has passed makes one attempt.
  // Any other failure is the system's error.
  static std::expected<FileLock, std::error_code> take(const std::filesystem::path& path,
                                                       const base::Deadline& deadline);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(NativeFile file) : file_(file) {}

  // The system's part: the file opened for locking and not inherited by children; one
  // attempt at the lock without waiting (false: another holder has it); closing the file,
  // which lets go of the lock.
  static std::expected<NativeFile, std::error_code> open_file(const std::filesystem::path& path);
  static std::expected<bool, std::error_code> try_lock(NativeFile file);
  static void close_file(NativeFile file);

  NativeFile file_;
  bool owns_ = true;
};

}  // namespace vt::platform
