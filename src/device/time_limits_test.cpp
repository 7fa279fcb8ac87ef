/*
 * Checks how time_limits_from_json turns a JSON object of millisecond counts into a TimeLimits,
 * and which inputs it refuses with a Host error.
 */
#include "device/time_limits.hpp"

#include <gtest/gtest.h>

namespace vt::device {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(TimeLimits, ReadsNamedLimitsInMilliseconds) {
  const auto limits =
      time_limits_from_json({{"read_back_pause", 0}, {"set_icon_state_send", 1500}});
  ASSERT_TRUE(limits) << limits.error().message;
  EXPECT_EQ(limits->read_back_pause, 0ms);
  EXPECT_EQ(limits->set_icon_state_send, 1500ms);
  EXPECT_EQ(limits->busy_lock_wait, 120s) << "limits not named keep their value";
  EXPECT_EQ(TimeLimits{}.read_back_pause, 2s);

  // In order: an unknown name, a negative count, a fraction, a number given as text, one
  // millisecond past 24 hours, and a value that is not an object.
  for (const json& bad :
       {json{{"read_back_paus", 1}}, json{{"read_back_pause", -1}}, json{{"read_back_pause", 0.5}},
        json{{"read_back_pause", "1"}}, json{{"read_back_pause", 86'400'001}}, json::array()}) {
    const auto refused = time_limits_from_json(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().code, base::ErrorCode::Host);
  }
}

}  // namespace
}  // namespace vt::device
