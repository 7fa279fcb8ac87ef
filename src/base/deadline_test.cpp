/*
 * Checks the poll timeout for a near, a past and a very distant deadline.
 */
#include "base/deadline.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vt::base {
namespace {

using namespace std::chrono_literals;

TEST(Deadline, PollTimeoutRoundsUpAndStopsAtZero) {
  const auto soon = Deadline::after(1500us);
  EXPECT_FALSE(soon.expired());
  // A range, because time passes between the calls: 1.5 ms rounds up to 2, or to 1 once half a
  // millisecond is gone.
  EXPECT_GE(soon.poll_timeout_ms(), 1);
  EXPECT_LE(soon.poll_timeout_ms(), 2);

  const auto past = Deadline::after(-1s);
  EXPECT_TRUE(past.expired());
  EXPECT_EQ(past.remaining(), Deadline::Clock::duration::zero());
  EXPECT_EQ(past.poll_timeout_ms(), 0);

  EXPECT_EQ(Deadline::after(std::chrono::hours(24 * 365 * 100)).poll_timeout_ms(),
            std::numeric_limits<int>::max());
}

}  // namespace
}  // namespace vt::base
