// The busy lock: one permit, so that only one task talks to the phone at a time. Within
// the process waiters are served in the order they asked; across processes the permit
// also holds the data folder's lock file, so a second copy of the program (or vt-host
// beside the window) on the same data folder waits or is refused in the same way.
// Discovery never takes it; everything else that talks to the phone holds it for its
// device work.
#pragma once

#include <optional>
#include <utility>

#include "base/error.hpp"
#include "base/fifo_lock.hpp"
#include "platform/file_lock.hpp"

namespace vt::device {

// The process's permit and the data folder's lock file, let go of together.
class DeviceLockGuard {
 public:
  DeviceLockGuard(base::FifoTimedLock::Guard permit, platform::FileLock file)
      : permit_(std::move(permit)), file_(std::move(file)) {}

 private:
  base::FifoTimedLock::Guard permit_;
  platform::FileLock file_;  // destroyed first: the next waiter here finds the file free
};

// The lock within the process, created free on first use and never replaced.
base::FifoTimedLock& device_busy_lock();

// Waits up to the busy-lock limit (120 s), here and for other processes; then BUSY.
// A lock file that cannot be made: HOST.
base::Result<DeviceLockGuard> acquire_device_lock();

// The permit only if nobody here holds it or waits for it and no other process holds
// it now; no wait at all.
std::optional<DeviceLockGuard> try_acquire_device_lock();

}  // namespace vt::device
