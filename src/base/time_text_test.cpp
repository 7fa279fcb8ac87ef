/*
 * Checks the four UTC texts against fixed moments, with attention to zero padding and to what
 * happens to digits finer than each form prints.
 */
#include "base/time_text.hpp"

#include <gtest/gtest.h>

namespace vt::base {
namespace {

TEST(TimeText, FormatsMicrosecondsInUtc) {
  using namespace std::chrono;
  // The extra 789 ns must be cut off: rounding would give 123457 instead of 123456.
  const SystemTime when = sys_days(year(2026) / 12 / 14) + hours(3) + minutes(4) + seconds(5) +
                          microseconds(123456) + nanoseconds(789);
  EXPECT_EQ(utc_compact_micros(when), "20261214T030405123456Z");
  EXPECT_EQ(utc_rfc3339_micros(when), "2026-12-14T03:04:05.123456+00:00");

  // A single-digit month and day and an all-zero time show that each field keeps its width.
  const SystemTime midnight = sys_days(year(2027) / 1 / 2);
  EXPECT_EQ(utc_compact_micros(midnight), "20270102T000000000000Z");
  EXPECT_EQ(utc_rfc3339_micros(midnight), "2027-01-02T00:00:00.000000+00:00");
}

TEST(TimeText, Rfc3339KeepsOnlyTheFractionDigitsThatCount) {
  using namespace std::chrono;
  const SystemTime second = sys_days(year(2026) / 12 / 14) + hours(3) + minutes(15) + seconds(5);
  // One row for each fraction length; 123456700 ns is not a whole number of microseconds, so it
  // needs all nine digits, trailing zeros included.
  const struct {
    nanoseconds fraction;
    const char* text;
  } cases[] = {
      {nanoseconds(0), "2026-12-14T03:15:05+00:00"},
      {milliseconds(120), "2026-12-14T03:15:05.120+00:00"},
      {microseconds(123456), "2026-12-14T03:15:05.123456+00:00"},
      {nanoseconds(123456700), "2026-12-14T03:15:05.123456700+00:00"},
      {nanoseconds(1), "2026-12-14T03:15:05.000000001+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_rfc3339(second + c.fraction), c.text);
  EXPECT_EQ(utc_compact_seconds(second + milliseconds(999)), "20261214T031505Z");
}

}  // namespace
}  // namespace vt::base
