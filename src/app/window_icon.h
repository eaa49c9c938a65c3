// The default window icon of both windows: 32 x 32 RGBA, compiled in.
#pragma once

#include <array>
#include <cstdint>

#include "shell/web_window.h"

namespace tamberly::app {

inline constexpr int kWindowIconSizePx = 32;

const std::array<std::uint8_t, kWindowIconSizePx * kWindowIconSizePx * 4>& window_icon_pixels();
shell::WindowIcon default_window_icon();

}  // namespace tamberly::app
