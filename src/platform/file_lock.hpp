// An exclusive lock on a file that every process sees: flock() on Linux, LockFileEx on
// Windows. It is held for as long as its FileLock lives, and the system lets go of it
// when the holding process ends, however it ends. Child processes do not inherit it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "base/deadline.hpp"

namespace vt::platform {

// Why a lock could not be taken.
enum class FileLockError : std::uint8_t {
  Busy,            // another holder kept it until the deadline
  SymbolicLink,    // the path is a link, which is never followed
  NotRegularFile,  // a folder, a FIFO, a device or anything else that is no plain file
  ReadOnly,        // the file cannot be opened for writing here, or made in its folder
  Other,           // any other failure of the system
};

class FileLock {
 public:
#ifdef _WIN32
  using NativeFile = void*;  // a HANDLE
#else
  using NativeFile = int;
#endif

  // Takes the lock on `path`, making the file when it is missing, once no other holder
  // has it. It tries again until `deadline` and then fails with Busy; a deadline that
  // has passed makes one attempt. The path is opened without following a link and
  // without waiting on whatever it names, and must be a regular file.
  static std::expected<FileLock, FileLockError> take(const std::filesystem::path& path,
                                                     const base::Deadline& deadline);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(NativeFile file) : file_(file) {}

  // The system's part: the regular file opened for locking and not inherited by
  // children; one attempt at the lock without waiting (false: another holder has it);
  // closing the file, which lets go of the lock.
  static std::expected<NativeFile, FileLockError> open_file(const std::filesystem::path& path);
  static std::expected<bool, FileLockError> try_lock(NativeFile file);
  static void close_file(NativeFile file);

  NativeFile file_;
  bool owns_ = true;
};

}  // namespace vt::platform
