/*
 * Gives one task at a time the use of the device, through two locks taken in a fixed order: a
 * permit inside this process, then a lock on a file in the data folder. The guard returned to the
 * caller holds both. One entry point waits up to a time limit and explains a failure; the other
 * does not wait and gives only an empty result.
 */
#include "device/busy_lock.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "device/time_limits.hpp"
#include "platform/files.hpp"
#include "store/data_dir.hpp"

namespace vt::device {

namespace {

constexpr std::string_view kBusy = "The iPhone is busy with another task. Try again in a moment.";

// The data folder's lock file, taken while this process holds the permit.
std::expected<platform::FileLock, platform::FileLockError> lock_data_folder(
    const base::Deadline& deadline) {
  // With an error code the call reports failure without throwing, and a folder that already exists
  // is no error.
  std::error_code made;
  std::filesystem::create_directories(store::data_dir(), made);
  if (made) return base::fail(platform::FileLockError::Other);
  return platform::FileLock::take(store::device_lock_file(), deadline);
}

base::AppError lock_failure(platform::FileLockError error) {
  using platform::FileLockError;
  const std::string file = platform::path_to_utf8(store::device_lock_file());
  switch (error) {
    case FileLockError::Busy:
      return base::make_error(base::ErrorCode::Busy, kBusy);
    case FileLockError::SymbolicLink:
      return base::make_error_owned(
          base::ErrorCode::Host,
          fmt::format("The device lock file {} is a symbolic link, not a regular file", file));
    case FileLockError::NotRegularFile:
      return base::make_error_owned(
          base::ErrorCode::Host,
          fmt::format("The device lock file {} is not a regular file", file));
    case FileLockError::ReadOnly:
      return base::make_error_owned(
          base::ErrorCode::Host,
          fmt::format("The local data folder is read-only: {} cannot be opened for writing", file));
    case FileLockError::Other:
      // Also covers a data folder that could not be created, and leads to the general message
      // below.
      break;
  }
  return base::make_error(base::ErrorCode::Host, "Could not lock the local data folder");
}

}  // namespace

base::FifoTimedLock& device_busy_lock() {
  static base::FifoTimedLock lock;
  return lock;
}

base::Result<DeviceLockGuard> acquire_device_lock() {
  // One deadline spans both waits: time spent on the permit is taken from what is left for the
  // file.
  const auto deadline = base::Deadline::after(time_limits().busy_lock_wait);
  auto permit = device_busy_lock().acquire(deadline.remaining());
  if (!permit) return base::fail(base::ErrorCode::Busy, kBusy);
  auto file = lock_data_folder(deadline);
  // The permit is still a local here, so it is destroyed on return and not kept.
  if (!file) return base::fail(lock_failure(file.error()));
  return DeviceLockGuard(std::move(*permit), std::move(*file));
}

std::optional<DeviceLockGuard> try_acquire_device_lock() {
  auto permit = device_busy_lock().try_acquire();
  if (!permit) return std::nullopt;
  auto file = lock_data_folder(base::Deadline::after({}));
  // Here a held lock and an unusable data folder look the same to the caller.
  if (!file) return std::nullopt;
  return DeviceLockGuard(std::move(*permit), std::move(*file));
}

}  // namespace vt::device
