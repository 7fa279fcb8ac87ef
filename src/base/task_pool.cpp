#include "base/task_pool.hpp"

namespace vt::base {

TaskPool::TaskPool(std::size_t max_workers) : max_workers_(max_workers == 0 ? 1 : max_workers) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void TaskPool::submit(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ < queue_.size() && workers_.size() < max_workers_) {
    workers_.emplace_back([this] { work(); });
  } else {
    ready_.notify_one();
  }
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, and nothing left to run
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task that throws ends itself, not its worker or the process; tasks that owe
      // someone an answer catch for themselves (the dispatcher does).
    }
    lock.lock();
  }
}

TaskPool& TaskPool::shared() {
  static TaskPool pool;
  return pool;
}

}  // namespace vt::base
