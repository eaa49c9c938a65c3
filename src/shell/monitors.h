// The screen as the windows see it: monitors and the pointer, in physical pixels (device pixels of
// the X screen, the coordinates window positions are given in).
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tamberly::shell {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;  // physical pixels per logical pixel
};

// Every monitor of the default display, in the display's order.
std::expected<std::vector<Monitor>, std::string> available_monitors();

// The monitor the display names primary (the first one when it names none).
std::expected<Monitor, std::string> primary_monitor();

// Where the pointer is on the screen.
std::expected<PhysicalPosition, std::string> cursor_position();

}  // namespace tamberly::shell
