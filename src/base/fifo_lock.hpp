// A lock with one permit whose waiters are served in the order they asked, with a
// bounded wait. Holding the permit means holding a Guard; destroying the Guard releases
// it, so every path out of a holder's scope gives the permit back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace vt::base {

class FifoTimedLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (lock_ != nullptr) lock_->release();
    }

   private:
    friend class FifoTimedLock;
    explicit Guard(FifoTimedLock* lock) : lock_(lock) {}
    FifoTimedLock* lock_;
  };

  FifoTimedLock() = default;
  FifoTimedLock(const FifoTimedLock&) = delete;
  FifoTimedLock& operator=(const FifoTimedLock&) = delete;

  // Waits behind every earlier waiter for at most `timeout`; nothing when it runs out.
  std::optional<Guard> acquire(std::chrono::steady_clock::duration timeout);

  // The permit only if it is free and nobody is waiting for it.
  std::optional<Guard> try_acquire();

  // How many callers are waiting now; lets tests line waiters up in a known order.
  std::size_t waiting() const;

 private:
  void release();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint64_t> waiting_;  // tickets, oldest first
  std::uint64_t next_ticket_ = 0;
  bool held_ = false;
};

}  // namespace vt::base
