// UTC time stamps for `created_at` / `updated_at`: "YYYY-MM-DDTHH:MM:SSZ", whole seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tamberly::core {

// The current wall-clock time as a time text. Never fails; a clock before 1970 gives the epoch.
std::string now_utc_iso8601();

// The time text of a wall-clock reading: fractions are dropped, readings before 1970 clamp to it.
std::string format_utc_iso8601(std::chrono::system_clock::time_point time);

// The time text of whole seconds since 1970-01-01T00:00:00Z (negative clamps to 0).
std::string format_utc_iso8601_seconds(std::int64_t unix_seconds);

}  // namespace tamberly::core
