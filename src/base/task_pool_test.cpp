#include "base/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

namespace vt::base {
namespace {

TEST(TaskPool, BlockedTasksDoNotStarveLaterOnes) {
  TaskPool pool(8);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Counted under a mutex, not with std::latch: built by mingw-w64's GCC 12, whose
  // atomic waits fall back to a shared condition variable, the latch's wait was seen to
  // sleep on after the count reached zero.
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  // Notified under the lock: the test may end, and these go, as soon as it is let go.
  auto count_start = [&] {
    std::lock_guard lock(mutex);
    ++started;
    changed.notify_all();
  };
  for (int i = 0; i < 3; ++i) {
    pool.submit([&, released] {
      count_start();
      released.wait();
    });
  }
  pool.submit(count_start);
  {
    std::unique_lock lock(mutex);
    // The fourth ran although three workers are blocked.
    changed.wait(lock, [&] { return started == 4; });
  }
  release.set_value();
}

TEST(TaskPool, ATaskThatThrowsLeavesThePoolWorking) {
  TaskPool pool(1);
  pool.submit([] { throw std::runtime_error("task bug"); });
  pool.submit([] { throw 42; });
  std::promise<void> ran;
  pool.submit([&] { ran.set_value(); });
  ran.get_future().get();
}

TEST(TaskPool, RunsEveryTaskBeforeItIsDestroyed) {
  std::atomic<int> ran = 0;
  {
    TaskPool pool(2);
    for (int i = 0; i < 200; ++i) pool.submit([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 200);
}

}  // namespace
}  // namespace vt::base
