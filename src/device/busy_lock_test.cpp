#include "device/busy_lock.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "../../tests/support/temp_dir.hpp"
#include "device/time_limits.hpp"
#include "store/data_dir.hpp"

namespace vt::device {
namespace {

using namespace std::chrono_literals;

const base::AppError kBusy = base::make_error(
    base::ErrorCode::Busy, "The iPhone is busy with another task. Try again in a moment.");

TimeLimits lock_wait(Duration wait) {
  TimeLimits limits;
  limits.busy_lock_wait = wait;
  return limits;
}

TEST(DeviceBusyLock, WaiterAnswersBusyWhenTheLimitRunsOut) {
  const testing::ScopedDataDir data;
  const ScopedTimeLimits shortened(lock_wait(40ms));

  auto held = acquire_device_lock();
  ASSERT_TRUE(held.has_value());
  const auto start = std::chrono::steady_clock::now();
  const auto second = acquire_device_lock();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), kBusy);
  EXPECT_FALSE(try_acquire_device_lock().has_value());
}

TEST(DeviceBusyLock, WaiterRunsAsSoonAsTheHolderLetsGo) {
  const testing::ScopedDataDir data;
  auto held = acquire_device_lock();
  ASSERT_TRUE(held.has_value());
  std::thread waiter([] { EXPECT_TRUE(acquire_device_lock().has_value()); });
  while (device_busy_lock().waiting() == 0) std::this_thread::sleep_for(1ms);
  std::optional<DeviceLockGuard> release(std::move(*held));
  release.reset();
  waiter.join();
  EXPECT_TRUE(try_acquire_device_lock().has_value());
}

// The data folder's lock file taken through another open file: what another process
// holding it looks like from here.
platform::FileLock held_elsewhere() {
  return *platform::FileLock::take(store::device_lock_file(), base::Deadline::after({}));
}

TEST(DeviceBusyLock, AnotherProcessOnTheDataFolderMakesWaitersWaitOrAnswerBusy) {
  const testing::ScopedDataDir data;
  {
    const ScopedTimeLimits shortened(lock_wait(40ms));
    const auto other = held_elsewhere();
    EXPECT_FALSE(try_acquire_device_lock().has_value());
    const auto waited = acquire_device_lock();
    ASSERT_FALSE(waited.has_value());
    EXPECT_EQ(waited.error(), kBusy);
    // Neither kept the permit of this process.
    EXPECT_TRUE(device_busy_lock().try_acquire().has_value());
  }
  std::optional<platform::FileLock> other(held_elsewhere());
  std::thread waiter([] { EXPECT_TRUE(acquire_device_lock().has_value()); });
  // Free here means the waiter has not yet taken this process's permit to wait for the file.
  while (device_busy_lock().try_acquire()) std::this_thread::sleep_for(1ms);
  other.reset();
  waiter.join();

  const auto mine = try_acquire_device_lock();
  ASSERT_TRUE(mine.has_value());
  EXPECT_FALSE(platform::FileLock::take(store::device_lock_file(), base::Deadline::after({})))
      << "the holder here has the file locked for other processes";
}

TEST(DeviceBusyLock, ADataFolderThatCannotBeMadeIsAHostFailure) {
  const testing::ScopedDataDir data;
  const std::filesystem::path file = data.path() / "file";
  std::ofstream(file) << "not a folder";
  ::setenv("QEL_LAB_DATA_DIR", (file / "data").c_str(), 1);
  EXPECT_EQ(acquire_device_lock().error(),
            base::make_error(base::ErrorCode::Host, "Could not lock the local data folder"));
  EXPECT_FALSE(try_acquire_device_lock().has_value());
  EXPECT_TRUE(device_busy_lock().try_acquire().has_value());
}

}  // namespace
}  // namespace vt::device
