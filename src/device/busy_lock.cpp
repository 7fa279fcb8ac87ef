#include "device/busy_lock.hpp"

#include <filesystem>
#include <system_error>

#include "device/time_limits.hpp"
#include "store/data_dir.hpp"

namespace vt::device {

namespace {

constexpr std::string_view kBusy = "The iPhone is busy with another task. Try again in a moment.";

// The data folder's lock file, taken while this process holds the permit.
std::expected<platform::FileLock, std::error_code> lock_data_folder(
    const base::Deadline& deadline) {
  std::error_code made;
  std::filesystem::create_directories(store::data_dir(), made);
  if (made) return base::fail(made);
  return platform::FileLock::take(store::device_lock_file(), deadline);
}

}  // namespace

base::FifoTimedLock& device_busy_lock() {
  static base::FifoTimedLock lock;
  return lock;
}

base::Result<DeviceLockGuard> acquire_device_lock() {
  const auto deadline = base::Deadline::after(time_limits().busy_lock_wait);
  auto permit = device_busy_lock().acquire(deadline.remaining());
  if (!permit) return base::fail(base::ErrorCode::Busy, kBusy);
  auto file = lock_data_folder(deadline);
  if (file) return DeviceLockGuard(std::move(*permit), std::move(*file));
  if (file.error() == std::errc::device_or_resource_busy)
    return base::fail(base::ErrorCode::Busy, kBusy);
  return base::fail(base::ErrorCode::Host, "Could not lock the local data folder");
}

std::optional<DeviceLockGuard> try_acquire_device_lock() {
  auto permit = device_busy_lock().try_acquire();
  if (!permit) return std::nullopt;
  auto file = lock_data_folder(base::Deadline::after({}));
  if (!file) return std::nullopt;
  return DeviceLockGuard(std::move(*permit), std::move(*file));
}

}  // namespace vt::device
