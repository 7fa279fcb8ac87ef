/*
 * Turns the time left before a deadline into an argument for poll().
 */
#include "base/deadline.hpp"

#include <limits>

namespace vt::base {

int Deadline::poll_timeout_ms() const {
  const auto left = remaining();
  if (left == Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // Clamped before the cast, since a distant deadline's milliseconds would not fit an int.
  constexpr auto kMax = static_cast<long long>(std::numeric_limits<int>::max());
  return static_cast<int>(ms > kMax ? kMax : ms);
}

}  // namespace vt::base
