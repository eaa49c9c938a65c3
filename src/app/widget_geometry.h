// Where the widget window goes and where its bar is: pure arithmetic on physical pixels.
//
// A monitor's safe area keeps the widget 60 logical pixels (times the monitor's scale) inside every
// edge. Saving clamps a position into it and restoring accepts a position inside it, bounds
// included, so a widget dragged to an edge comes back at the same place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "shell/monitors.h"

namespace tamberly::app {

// Truncates toward zero and saturates to the 32-bit range; NaN gives 0.
std::int32_t to_i32(double value);

// A stored coordinate: an optional sign and decimal digits only, within the 32-bit range.
std::optional<std::int32_t> parse_stored_coordinate(std::string_view text);

struct SafeArea {
  std::int32_t left = 0;
  std::int32_t right = 0;  // included
  std::int32_t top = 0;
  std::int32_t bottom = 0;  // included
};

SafeArea safe_area(const shell::Monitor& monitor);

// Whether `position` lies in the safe area of one of `monitors`.
bool is_restorable(std::span<const shell::Monitor> monitors, shell::PhysicalPosition position);

// `position` clamped into the safe area of the first monitor containing it (of the first monitor
// when none does); unchanged without monitors.
shell::PhysicalPosition clamp_to_monitors(std::span<const shell::Monitor> monitors, shell::PhysicalPosition position);

// The default place on `monitor`: centred horizontally for a 200-pixel widget, at 80 % of the height.
shell::PhysicalPosition default_widget_position(const shell::Monitor& monitor);

// The step from the top-left corner of a widget window of `window_size` to the corner of the full
// 200 x 30 widget around the same centre, halves rounded up (as the page rounds its compact step):
// (-50, -11) for the 100 x 8 compact form at scale 1, zero at full size. Positions are saved in the
// full form and placed with the form the window has, so a widget saved while compact does not start
// shifted.
shell::PhysicalPosition full_form_step(shell::PhysicalSize window_size, double scale_factor);

// `position` moved by `step`, saturating.
shell::PhysicalPosition moved_by(shell::PhysicalPosition position, shell::PhysicalPosition step);

// Whether `cursor` is over the 100 x 6 bar centred in the window, with 4 pixels of margin on every
// side (logical pixels times `scale_factor`).
bool is_over_widget_bar(shell::PhysicalPosition window_position, shell::PhysicalSize window_size, double scale_factor,
                        shell::PhysicalPosition cursor);

}  // namespace tamberly::app
