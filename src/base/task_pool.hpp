// The pool on which every command task runs. Tasks block (on the phone, the network
// or the device lock), so the pool grows a worker whenever none is idle, up to a cap,
// and idle workers are reused. Nothing else in the process starts threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::base {

class TaskPool {
 public:
  explicit TaskPool(std::size_t max_workers = 64);
  ~TaskPool();  // runs what is queued, then joins every worker

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> task);

  // The process-wide pool of command tasks.
  static TaskPool& shared();

 private:
  void work();

  const std::size_t max_workers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace vt::base
