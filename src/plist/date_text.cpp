/*
 * Converts between seconds counted from 2001 and fixed-width UTC date text. Both directions go
 * through a day number counted from 1970, which the two civil helpers turn into year, month and
 * day or back. Formatting drops the fraction of a second, so parsing its result gives the input
 * rounded down.
 */
#include "plist/date_text.hpp"

#include <cmath>
#include <cstdint>

namespace vt::plist::detail {
namespace {

// Days between 1970-01-01 and 2001-01-01.
constexpr std::int64_t kEpochDays2001 = 11323;
// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z in seconds from 2001.
constexpr double kFirstSecond = -63113904000.0;
constexpr double kPastLastSecond = 252423993600.0;

// Howard Hinnant's days_from_civil and civil_from_days, counting from 1970-01-01.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the end.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are shifted first to round down: -1 gives
  // era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Does no bounds check; parse_date makes sure of 20 characters before calling.
bool digits(std::string_view text, std::size_t pos, std::size_t count, unsigned& out) {
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

// A number of 0 to 9999 as exactly `width` digits, zeros in front.
void append_digits(std::string& out, std::int64_t number, std::size_t width) {
  // Four characters is the widest field, so width must not exceed 4.
  char text[4];
  for (std::size_t i = width; i-- > 0; number /= 10) text[i] = static_cast<char>('0' + number % 10);
  out.append(text, width);
}

}  // namespace

std::optional<std::string> format_date(double seconds) {
  if (!std::isfinite(seconds) || seconds < kFirstSecond || seconds >= kPastLastSecond) {
    return std::nullopt;
  }
  // Floor and the shift below both round down, which dates before 2001 need: -0.5 becomes -1, then
  // day -1 and second 86399, or 23:59:59 on 2000-12-31.
  const auto whole = static_cast<std::int64_t>(std::floor(seconds));
  const std::int64_t days = (whole >= 0 ? whole : whole - 86399) / 86400;
  const std::int64_t second_of_day = whole - days * 86400;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days + kEpochDays2001, year, month, day);
  // The years lie between 1 and 9999, so every field has a fixed width.
  std::string text;
  text.reserve(20);
  append_digits(text, year, 4);
  text += '-';
  append_digits(text, month, 2);
  text += '-';
  append_digits(text, day, 2);
  text += 'T';
  append_digits(text, second_of_day / 3600, 2);
  text += ':';
  append_digits(text, second_of_day / 60 % 60, 2);
  text += ':';
  append_digits(text, second_of_day % 60, 2);
  text += 'Z';
  return text;
}

std::optional<double> parse_date(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
      !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) || !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  // The day has no upper bound here, as that depends on the month. A leap second, written as 60,
  // is refused.
  if (year == 0 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t days = days_from_civil(year, month, day);
  std::int64_t next_y = 0;
  unsigned next_m = 0, next_d = 0;
  civil_from_days(days, next_y, next_m, next_d);
  // A day past the end of its month comes back in a later one: 31 April returns as 1 May. The year
  // needs no check, since leaving December changes the month too.
  if (next_m != month || next_d != day) return std::nullopt;  // 31 April and the like
  const std::int64_t seconds = (days - kEpochDays2001) * 86400 + hour * 3600 + minute * 60 + second;
  return static_cast<double>(seconds);
}

}  // namespace vt::plist::detail
