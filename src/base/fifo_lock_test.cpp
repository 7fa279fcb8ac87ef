#include "base/fifo_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::base {
namespace {

using namespace std::chrono_literals;

void wait_for_waiters(const FifoTimedLock& lock, std::size_t count) {
  while (lock.waiting() != count) std::this_thread::sleep_for(1ms);
}

TEST(FifoTimedLock, ServesWaitersInTheOrderTheyAsked) {
  FifoTimedLock lock;
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> threads;
  {
    auto held = lock.try_acquire();
    ASSERT_TRUE(held.has_value());
    for (int i = 0; i < 5; ++i) {
      threads.emplace_back([&, i] {
        auto guard = lock.acquire(10s);
        ASSERT_TRUE(guard.has_value());
        std::lock_guard g(order_mutex);
        order.push_back(i);
      });
      wait_for_waiters(lock, static_cast<std::size_t>(i) + 1);
    }
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(FifoTimedLock, WaitEndsEmptyAfterItsLimitAndLeavesTheQueue) {
  FifoTimedLock lock;
  auto held = lock.try_acquire();
  ASSERT_TRUE(held.has_value());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lock.acquire(30ms).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_EQ(lock.waiting(), 0u);
}

TEST(FifoTimedLock, TimedOutWaiterDoesNotBlockTheOnesBehindIt) {
  FifoTimedLock lock;
  auto held = lock.try_acquire();
  std::thread early([&] { EXPECT_FALSE(lock.acquire(20ms).has_value()); });
  wait_for_waiters(lock, 1);
  std::thread late([&] { EXPECT_TRUE(lock.acquire(10s).has_value()); });
  early.join();
  held.reset();
  late.join();
}

TEST(FifoTimedLock, TryAcquireTakesOnlyAFreeUncontendedPermit) {
  FifoTimedLock lock;
  {
    auto first = lock.try_acquire();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(lock.try_acquire().has_value());
    std::thread waiter([&] { EXPECT_TRUE(lock.acquire(10s).has_value()); });
    wait_for_waiters(lock, 1);
    first.reset();
    // Released, but the waiter is first in line.
    waiter.join();
  }
  auto moved = lock.try_acquire();
  ASSERT_TRUE(moved.has_value());
  std::optional<FifoTimedLock::Guard> other(std::move(*moved));
  moved.reset();  // the moved-from guard gives nothing back
  EXPECT_FALSE(lock.try_acquire().has_value());
  other.reset();
  EXPECT_TRUE(lock.try_acquire().has_value());
}

}  // namespace
}  // namespace vt::base
