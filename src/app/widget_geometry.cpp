/*
 * Places the widget window and hit-tests its bar in physical pixels. Sums of coordinates are
 * formed in 64 bits and saturated to the 32-bit range instead of wrapping. safe_area insets a
 * monitor by the scaled margin. is_restorable accepts a point in any monitor's safe area, and
 * clamp_to_monitors pulls a point into the safe area of the monitor holding it. full_form_step and
 * moved_by convert between the window's current form and the full form that positions are kept in.
 */
#include "app/widget_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tamberly::app {
namespace {

constexpr double kScreenMarginPx = 60.0;
constexpr double kDefaultWidgetWidthPx = 200.0;
constexpr double kFullWidgetHeightPx = 30.0;
constexpr double kDefaultHeightFraction = 0.8;
constexpr double kBarWidthPx = 100.0;
constexpr double kBarHeightPx = 6.0;
constexpr double kBarHitMarginPx = 4.0;

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The test is half-open, so a point on the right or bottom edge belongs to a neighbouring monitor,
// not this one.
bool contains(const shell::Monitor& monitor, shell::PhysicalPosition position) {
  const std::int64_t x = position.x;
  const std::int64_t y = position.y;
  return monitor.position.x <= x && x < std::int64_t{monitor.position.x} + monitor.size.width &&
         monitor.position.y <= y && y < std::int64_t{monitor.position.y} + monitor.size.height;
}

}  // namespace

std::int32_t to_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> parse_stored_coordinate(std::string_view text) {
  // A leading + is dropped. A - is looked for only when there was no +, so "+-5" fails the digit
  // test. from_chars does the range check, so "2147483648" is refused.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  const std::string_view digits = !plus && !text.empty() && text.front() == '-' ? text.substr(1) : text;
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

SafeArea safe_area(const shell::Monitor& monitor) {
  // The inset is scaled and then truncated, so 60 at scale 1.5 gives 90. Width and height keep at
  // least 1, so a monitor narrower than two insets still has a one-pixel area. A 1920-wide monitor
  // at x 0 and scale 1 gives left 60 and right 1860.
  const std::int64_t inset = to_i32(kScreenMarginPx * monitor.scale_factor);
  const std::int64_t left = monitor.position.x + inset;
  const std::int64_t top = monitor.position.y + inset;
  const std::int64_t width = std::max<std::int64_t>(std::int64_t{monitor.size.width} - 2 * inset, 1);
  const std::int64_t height = std::max<std::int64_t>(std::int64_t{monitor.size.height} - 2 * inset, 1);
  return SafeArea{saturate(left), saturate(left + width), saturate(top), saturate(top + height)};
}

bool is_restorable(std::span<const shell::Monitor> monitors, shell::PhysicalPosition position) {
  return std::ranges::any_of(monitors, [position](const shell::Monitor& monitor) {
    const SafeArea area = safe_area(monitor);
    return area.left <= position.x && position.x <= area.right && area.top <= position.y && position.y <= area.bottom;
  });
}

shell::PhysicalPosition clamp_to_monitors(std::span<const shell::Monitor> monitors, shell::PhysicalPosition position) {
  if (monitors.empty()) return position;
  const auto holder =
      std::ranges::find_if(monitors, [position](const shell::Monitor& monitor) { return contains(monitor, position); });
  const SafeArea area = safe_area(holder != monitors.end() ? *holder : monitors.front());
  // If the monitor at the origin is 1920 x 1080, (10, 500) becomes (60, 500).
  return {std::clamp(position.x, area.left, area.right), std::clamp(position.y, area.top, area.bottom)};
}

shell::PhysicalPosition default_widget_position(const shell::Monitor& monitor) {
  // Only the widget width is scaled. A 1920 x 1080 monitor at the origin and scale 1 gives x = 960
  // - 100 = 860 and y = 0.8 x 1080 = 864.
  const double x = monitor.position.x + monitor.size.width * 0.5 - kDefaultWidgetWidthPx / 2 * monitor.scale_factor;
  const double y = monitor.position.y + monitor.size.height * kDefaultHeightFraction;
  return {to_i32(x), to_i32(y)};
}

shell::PhysicalPosition full_form_step(shell::PhysicalSize window_size, double scale_factor) {
  // floor(d/2 + 0.5) rounds halves up: a 101-wide window at scale 1 leaves 99, and 49.5 becomes
  // 50. The negation moves the corner up and left.
  const auto half_up = [](double difference) { return to_i32(std::floor(difference / 2 + 0.5)); };
  return {-half_up(kDefaultWidgetWidthPx * scale_factor - window_size.width),
          -half_up(kFullWidgetHeightPx * scale_factor - window_size.height)};
}

shell::PhysicalPosition moved_by(shell::PhysicalPosition position, shell::PhysicalPosition step) {
  return {saturate(std::int64_t{position.x} + step.x), saturate(std::int64_t{position.y} + step.y)};
}

bool is_over_widget_bar(shell::PhysicalPosition window_position, shell::PhysicalSize window_size, double scale_factor,
                        shell::PhysicalPosition cursor) {
  // Each size is scaled and truncated separately. A 200 x 30 window at scale 1 puts the box at x +
  // 50 - 4, y + 12 - 4, and the box is 108 x 14, half-open on its right and bottom.
  const std::int64_t margin = to_i32(kBarHitMarginPx * scale_factor);
  const std::int64_t bar_width = to_i32(kBarWidthPx * scale_factor);
  const std::int64_t bar_height = to_i32(kBarHeightPx * scale_factor);
  // Integer halves truncate toward zero, as C++ division does.
  const std::int64_t left = window_position.x + (std::int64_t{window_size.width} - bar_width) / 2 - margin;
  const std::int64_t top = window_position.y + (std::int64_t{window_size.height} - bar_height) / 2 - margin;
  return left <= cursor.x && cursor.x < left + bar_width + 2 * margin && top <= cursor.y &&
         cursor.y < top + bar_height + 2 * margin;
}

}  // namespace tamberly::app
