// The busy lock: one permit for the whole process, so that only one task talks to
// the phone at a time. Waiters are served in the order they asked. Discovery never
// takes it; everything else that talks to the phone holds it for its device work.
#pragma once

#include <optional>

#include "base/error.hpp"
#include "base/fifo_lock.hpp"

namespace vt::device {

using DeviceLockGuard = base::FifoTimedLock::Guard;

// DEVICE_BUSY_LOCK itself, created free on first use and never replaced.
base::FifoTimedLock& device_busy_lock();

// Waits up to the busy-lock limit (120 s); then BUSY.
base::Result<DeviceLockGuard> acquire_device_lock();

// The permit only if nobody holds it or waits for it now; no wait at all.
std::optional<DeviceLockGuard> try_acquire_device_lock();

}  // namespace vt::device
