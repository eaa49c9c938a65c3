#include "core/time_util.h"

#include <fmt/format.h>

namespace tamberly::core {
namespace {

bool is_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

std::string format_utc_iso8601_seconds(std::int64_t unix_seconds) {
  const std::int64_t seconds = unix_seconds < 0 ? 0 : unix_seconds;
  const std::int64_t second = seconds % 60;
  const std::int64_t minute = (seconds / 60) % 60;
  const std::int64_t hour = (seconds / 3600) % 24;
  std::int64_t days = seconds / 86400;

  std::int64_t year = 1970;
  for (;;) {
    const std::int64_t year_length = is_leap_year(year) ? 366 : 365;
    if (days < year_length) break;
    days -= year_length;
    ++year;
  }

  // Month lengths from January; February depends on the year.
  const int february_length = is_leap_year(year) ? 29 : 28;
  const int month_lengths[12] = {31, february_length, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  while (month < 11 && days >= month_lengths[month]) {
    days -= month_lengths[month];
    ++month;
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month + 1, days + 1, hour, minute, second);
}

std::string format_utc_iso8601(std::chrono::system_clock::time_point time) {
  // floor, not duration_cast: a reading 1 ms before the epoch must not round up to 0 and must clamp.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  return format_utc_iso8601_seconds(seconds);
}

std::string now_utc_iso8601() {
  return format_utc_iso8601(std::chrono::system_clock::now());
}

}  // namespace tamberly::core
