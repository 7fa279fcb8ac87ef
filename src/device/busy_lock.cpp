#include "device/busy_lock.hpp"

#include "device/time_limits.hpp"

namespace vt::device {

base::FifoTimedLock& device_busy_lock() {
  static base::FifoTimedLock lock;
  return lock;
}

base::Result<DeviceLockGuard> acquire_device_lock() {
  auto guard = device_busy_lock().acquire(time_limits().busy_lock_wait);
  if (!guard)
    return base::fail(base::ErrorCode::Busy,
                      "The iPhone is busy with another task. Try again in a moment.");
  return std::move(*guard);
}

std::optional<DeviceLockGuard> try_acquire_device_lock() {
  return device_busy_lock().try_acquire();
}

}  // namespace vt::device
