#include "core/time_util.h"

#include <fmt/chrono.h>

#include <ctime>

namespace tamberly::core {

std::string format_utc_iso8601_seconds(std::int64_t unix_seconds) {
  // Through time_t and the C library's calendar: fmt's time-point path goes through nanoseconds,
  // which end in the year 2262.
  const std::time_t time = static_cast<std::time_t>(unix_seconds < 0 ? 0 : unix_seconds);
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(time));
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
