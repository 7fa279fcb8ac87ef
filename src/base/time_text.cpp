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

}  // namespace vt::base
