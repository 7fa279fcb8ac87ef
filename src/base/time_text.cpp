/*
 * Turns a system clock time into UTC text. Each formatter splits the moment into a calendar day
 * and the time since that day's midnight, then prints the fields zero-padded to fixed widths. The
 * two microsecond forms share one helper for the split; the other two do it themselves, at
 * nanosecond and at second precision.
 */
#include "base/time_text.hpp"

#include <fmt/format.h>

namespace vt::base {

namespace {

struct UtcParts {
  std::chrono::year_month_day date;
  std::chrono::hh_mm_ss<std::chrono::microseconds> time;
};

UtcParts utc_parts(SystemTime when) {
  using namespace std::chrono;
  const auto micros = time_point_cast<microseconds>(when);
  // Rounding down, not toward zero, keeps the time of day non-negative before 1970: one second
  // before the epoch is 23:59:59 on 31 December 1969.
  const auto day = floor<days>(micros);
  return {year_month_day(day), hh_mm_ss(micros - day)};
}

}  // namespace

std::string utc_compact_micros(SystemTime when) {
  const auto [date, time] = utc_parts(when);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}{:06}Z", int(date.year()),
                     unsigned(date.month()), unsigned(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

std::string utc_rfc3339_micros(SystemTime when) {
  const auto [date, time] = utc_parts(when);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}+00:00", int(date.year()),
                     unsigned(date.month()), unsigned(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

std::string utc_rfc3339(SystemTime when) {
  using namespace std::chrono;
  const auto nanos = floor<nanoseconds>(when);
  const auto day = floor<days>(nanos);
  const year_month_day date(day);
  const hh_mm_ss time(nanos - day);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(date.year()),
                                 unsigned(date.month()), unsigned(date.day()), time.hours().count(),
                                 time.minutes().count(), time.seconds().count());
  const auto fraction = time.subseconds().count();
  // Tried from the shortest form to the longest: 120000000 ns is whole milliseconds and gives
  // ".120", 123456000 is whole microseconds and gives ".123456", and 1 gives ".000000001". A whole
  // second gets no fraction at all.
  if (fraction % 1'000'000 == 0) {
    if (fraction != 0) text += fmt::format(".{:03}", fraction / 1'000'000);
  } else if (fraction % 1'000 == 0) {
    text += fmt::format(".{:06}", fraction / 1'000);
  } else {
    text += fmt::format(".{:09}", fraction);
  }
  return text + "+00:00";
}

std::string utc_compact_seconds(SystemTime when) {
  using namespace std::chrono;
  // The fraction is dropped, never rounded up, so 05.999 still prints as 05.
  const auto secs = floor<seconds>(when);
  const auto day = floor<days>(secs);
  const year_month_day date(day);
  const hh_mm_ss time(secs - day);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", int(date.year()), unsigned(date.month()),
                     unsigned(date.day()), time.hours().count(), time.minutes().count(),
                     time.seconds().count());
}

}  // namespace vt::base
