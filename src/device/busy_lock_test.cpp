#include "device/busy_lock.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "device/time_limits.hpp"

namespace vt::device {
namespace {

using namespace std::chrono_literals;

TEST(DeviceBusyLock, WaiterAnswersBusyWhenTheLimitRunsOut) {
  TimeLimits limits;
  limits.busy_lock_wait = 40ms;
  const ScopedTimeLimits shortened(limits);

  auto held = acquire_device_lock();
  ASSERT_TRUE(held.has_value());
  const auto start = std::chrono::steady_clock::now();
  const auto second = acquire_device_lock();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(),
            base::make_error(base::ErrorCode::Busy,
                             "The iPhone is busy with another task. Try again in a moment."));
  EXPECT_FALSE(try_acquire_device_lock().has_value());
}

TEST(DeviceBusyLock, WaiterRunsAsSoonAsTheHolderLetsGo) {
  auto held = acquire_device_lock();
  ASSERT_TRUE(held.has_value());
  std::thread waiter([] { EXPECT_TRUE(acquire_device_lock().has_value()); });
  while (device_busy_lock().waiting() == 0) std::this_thread::sleep_for(1ms);
  std::optional<DeviceLockGuard> release(std::move(*held));
  release.reset();
  waiter.join();
  EXPECT_TRUE(try_acquire_device_lock().has_value());
}

}  // namespace
}  // namespace vt::device
