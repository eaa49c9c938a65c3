/*
 * Draws the icon at compile time into one constexpr RGBA array. Each pixel's centre is tested
 * against a few shapes in a 64 x 64 half-pixel space, and both accessors return that same array.
 */
#include "app/window_icon.h"

namespace tamberly::app {
namespace {

using Pixels = std::array<std::uint8_t, kWindowIconSizePx * kWindowIconSizePx * 4>;

// Coordinates are in half pixels so that pixel centres (2x+1, 2y+1) and the icon's centre line
// (32) are whole numbers.
constexpr bool in_rounded_rect(int px, int py, int left, int top, int right, int bottom, int radius) {
  // Clamps the point into the rectangle shrunk by the radius and checks its distance from there,
  // so only the corners are rounded. Example: pixel (0,0) has centre (1,1); for the background, cx
  // = cy = 14, dx = dy = -13, and 338 > 196, so the pixel is outside.
  const int cx = px < left + radius ? left + radius : (px > right - radius ? right - radius : px);
  const int cy = py < top + radius ? top + radius : (py > bottom - radius ? bottom - radius : py);
  const int dx = px - cx;
  const int dy = py - cy;
  return px >= left && px <= right && py >= top && py <= bottom && dx * dx + dy * dy <= radius * radius;
}

// A teal rounded square with a white microphone: capsule, holder arc, stem and foot.
constexpr Pixels draw_icon() {
  // Zero-initialised, so every pixel outside the background stays fully transparent.
  Pixels pixels{};
  for (int y = 0; y < kWindowIconSizePx; ++y) {
    for (int x = 0; x < kWindowIconSizePx; ++x) {
      const int px = 2 * x + 1;
      const int py = 2 * y + 1;
      const bool background = in_rounded_rect(px, py, 0, 0, 64, 64, 14);
      const bool capsule = in_rounded_rect(px, py, 24, 8, 40, 38, 8);
      const int dx = px - 32;
      const int dy = py - 28;
      const int distance_squared = dx * dx + dy * dy;
      // The lower half of a ring of radius 15 to 18 half pixels around (32,28).
      const bool arc = py >= 28 && distance_squared >= 15 * 15 && distance_squared <= 18 * 18;
      const bool stem = px >= 29 && px <= 35 && py >= 45 && py <= 52;
      const bool foot = in_rounded_rect(px, py, 20, 51, 44, 55, 2);
      // Four bytes per pixel in row-major order; for example x = 3, y = 1 gives (32 + 3) * 4 =
      // 140.
      std::uint8_t* pixel = &pixels[static_cast<std::size_t>((y * kWindowIconSizePx + x) * 4)];
      // Shapes count only inside the background, and white takes precedence over the fill.
      if (background && (capsule || arc || stem || foot)) {
        pixel[0] = 0xff, pixel[1] = 0xff, pixel[2] = 0xff, pixel[3] = 0xff;
      } else if (background) {
        pixel[0] = 0x1f, pixel[1] = 0x8a, pixel[2] = 0x8a, pixel[3] = 0xff;
      }
    }
  }
  return pixels;
}

constexpr Pixels kPixels = draw_icon();

}  // namespace

const Pixels& window_icon_pixels() {
  return kPixels;
}

shell::WindowIcon default_window_icon() {
  return shell::WindowIcon{kWindowIconSizePx, kWindowIconSizePx, kPixels};
}

}  // namespace tamberly::app
