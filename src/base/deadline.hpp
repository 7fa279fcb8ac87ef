// A point on the monotonic clock by which a step must be done. Every socket and TLS
// wait is bounded by one, so a silent peer costs at most the step's own time limit.
#pragma once

#include <chrono>

namespace vt::base {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  static Deadline after(Clock::duration limit) { return Deadline(Clock::now() + limit); }

  bool expired() const { return Clock::now() >= at_; }

  // Time left, never negative.
  Clock::duration remaining() const {
    const auto left = at_ - Clock::now();
    return left > Clock::duration::zero() ? left : Clock::duration::zero();
  }

  // The timeout argument for poll(): whole milliseconds, rounded up so that a wait never
  // ends before the deadline, and 0 once it has passed.
  int poll_timeout_ms() const;

  Clock::time_point time_point() const { return at_; }

  // Earlier is sooner, so std::min of two deadlines is the one that ends first.
  friend auto operator<=>(const Deadline&, const Deadline&) = default;

 private:
  explicit Deadline(Clock::time_point at) : at_(at) {}
  Clock::time_point at_;
};

}  // namespace vt::base
