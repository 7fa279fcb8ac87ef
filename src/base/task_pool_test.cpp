#include "base/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>

namespace vt::base {
namespace {

TEST(TaskPool, BlockedTasksDoNotStarveLaterOnes) {
  TaskPool pool(8);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch all_started(4);
  for (int i = 0; i < 3; ++i) {
    pool.submit([&, released] {
      all_started.count_down();
      released.wait();
    });
  }
  pool.submit([&] { all_started.count_down(); });
  all_started.wait();  // the fourth ran although three workers are blocked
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
