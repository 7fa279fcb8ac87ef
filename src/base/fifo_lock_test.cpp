#include "base/fifo_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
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
  // The early waiter has to give up while the late one waits behind it. Its limit is a
  // guess at how long lining the late one up takes; a round in which it ran out before
  // both were seen in the queue is tried again with a longer one.
  for (auto early_limit = 20ms;; early_limit *= 2) {
    FifoTimedLock lock;
    auto held = lock.try_acquire();
    std::atomic<bool> early_gave_up = false;
    std::thread early([&] {
      EXPECT_FALSE(lock.acquire(early_limit).has_value());
      early_gave_up = true;
    });
    while (lock.waiting() == 0 && !early_gave_up) std::this_thread::sleep_for(1ms);
    std::thread late([&] { EXPECT_TRUE(lock.acquire(10s).has_value()); });
    bool lined_up = false;
    while (!early_gave_up) {
      if (lock.waiting() == 2) lined_up = true;
      std::this_thread::sleep_for(1ms);
    }
    early.join();
    held.reset();
    late.join();
    if (lined_up) break;
  }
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
