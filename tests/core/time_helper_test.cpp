/*
 * Checks the UTC timestamp formatter against fixed instants. These cover each leap-year rule, the
 * month ends of 2024 and 2023, and the last second of year 9999. Output has whole seconds only:
 * fractions are cut rather than rounded, and instants before the epoch come out as the epoch
 * itself. The current time is checked for the 20-character YYYY-MM-DDTHH:MM:SSZ shape.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/time_util.h"

namespace tamberly::core {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

constexpr std::int64_t kDay = 86400;

TEST(TimeHelper, KnownInstants) {
  const struct {
    std::int64_t unix_seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1970-01-01T00:00:00Z"},
      {1738310709, "2025-01-31T08:05:09Z"},
      {951782400, "2000-02-29T00:00:00Z"},  // divisible by 400: leap
      {951782400 + kDay, "2000-03-01T00:00:00Z"},
      {1709164800, "2024-02-29T00:00:00Z"},         // divisible by 4, not 100: leap
      {4107542400 - kDay, "2100-02-28T00:00:00Z"},  // divisible by 100, not 400: no 29th
      {4107542400, "2100-03-01T00:00:00Z"},
      {1704067199, "2023-12-31T23:59:59Z"},
      {1704067200, "2024-01-01T00:00:00Z"},
      {1735603200, "2024-12-31T00:00:00Z"},  // day 366 of a leap year
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_utc_iso8601_seconds(c.unix_seconds), c.text) << c.unix_seconds;
  }
}

TEST(TimeHelper, EveryMonthBoundaryOfALeapAndACommonYear) {
  const char* leap[] = {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31", "2024-06-30",
                        "2024-07-31", "2024-08-31", "2024-09-30", "2024-10-31", "2024-11-30", "2024-12-31"};
  // day counts days since the epoch. 1704067200 / 86400 is 19723, and after adding 31 the previous
  // day, 19753, is 2024-01-31.
  std::int64_t day = 1704067200 / kDay;  // 2024-01-01
  const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 0; m < 12; ++m) {
    day += lengths[m];
    EXPECT_EQ(format_utc_iso8601_seconds((day - 1) * kDay).substr(0, 10), leap[m]);
  }
  // 2023 is not a leap year, so one second before 1 March falls on 28 February.
  EXPECT_EQ(format_utc_iso8601_seconds(1677628800), "2023-03-01T00:00:00Z");
  EXPECT_EQ(format_utc_iso8601_seconds(1677628800 - 1), "2023-02-28T23:59:59Z");
}

TEST(TimeHelper, FractionsAreTruncatedAndPreEpochClamps) {
  const system_clock::time_point base{seconds(1704067199)};
  // 999 ms short of 2024 still formats as 2023, which shows truncation rather than rounding.
  EXPECT_EQ(format_utc_iso8601(base + milliseconds(999)), "2023-12-31T23:59:59Z");
  EXPECT_EQ(format_utc_iso8601(system_clock::time_point{} - milliseconds(1)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_utc_iso8601(system_clock::time_point{} - seconds(86400 * 365)), "1970-01-01T00:00:00Z");
}

TEST(TimeHelper, NowHasTheFixedShape) {
  const std::string now = now_utc_iso8601();
  EXPECT_EQ(now.size(), 20u);
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)"))) << now;
}

}  // namespace
}  // namespace tamberly::core
