/*
 * Serves callers by ticket: one proceeds when the permit is free and its ticket heads the queue,
 * all under one mutex.
 */
#include "base/fifo_lock.hpp"

#include <algorithm>

namespace vt::base {

std::optional<FifoTimedLock::Guard> FifoTimedLock::acquire(
    std::chrono::steady_clock::duration timeout) {
  // The deadline is fixed before locking, so time spent getting the mutex counts towards it.
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  waiting_.push_back(ticket);
  const bool served =
      changed_.wait_until(lock, until, [&] { return !held_ && waiting_.front() == ticket; });
  if (!served) {
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
    // The head of the queue may have changed: let the new head look.
    changed_.notify_all();
    return std::nullopt;
  }
  waiting_.pop_front();
  held_ = true;
  return Guard(this);
}

std::optional<FifoTimedLock::Guard> FifoTimedLock::try_acquire() {
  std::lock_guard lock(mutex_);
  if (held_ || !waiting_.empty()) return std::nullopt;
  held_ = true;
  return Guard(this);
}

std::size_t FifoTimedLock::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

void FifoTimedLock::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Waiters share one condition variable; waking just one might pick a ticket that isn't first,
  // leaving the head asleep.
  changed_.notify_all();
}

}  // namespace vt::base
