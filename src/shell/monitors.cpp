/*
 * Reads monitors and the pointer from GDK's default display and converts GDK's logical coordinates
 * into physical pixels by multiplying them by an integer scale factor. Each public function first
 * looks up the default display and returns an error string when none is open. Monitor conversion
 * is shared through monitor_of, while the pointer position is scaled by its screen's root window
 * factor instead.
 */
#include "shell/monitors.h"

#include <gtk/gtk.h>

namespace tamberly::shell {
namespace {

// Both position and size are multiplied by GDK's integer factor; for example, a monitor at logical
// (1920, 0) of 1280x720 with scale 2 becomes position (3840, 0), size 2560x1440 and scale_factor
// 2.0.
Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return Monitor{
      .position = {area.x * scale, area.y * scale},
      .size = {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)},
      .scale_factor = static_cast<double>(scale),
  };
}

}  // namespace

std::expected<std::vector<Monitor>, std::string> available_monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected("no display is open");
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    // A null monitor at an index is skipped, so the vector can be shorter than the count GDK
    // reported.
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) monitors.push_back(monitor_of(monitor));
  }
  return monitors;
}

std::expected<Monitor, std::string> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected("no display is open");
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // When the display names no primary, index 0 stands in, provided the display has any monitor at
  // all.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::unexpected("the display has no monitor");
  return monitor_of(monitor);
}

std::expected<PhysicalPosition, std::string> cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected("no display is open");
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::unexpected("the display has no pointer");
  GdkScreen* screen = nullptr;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, &screen, &x, &y);
  // The pointer's screen has no per-monitor scale here, so the root window's factor is used, and 1
  // when GDK reported no screen.
  const int scale = screen != nullptr ? gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)) : 1;
  return PhysicalPosition{x * scale, y * scale};
}

}  // namespace tamberly::shell
