// The window operations a page may ask for on its own window ("plugin:window|…"), once the grant
// allowed the call:
//
//   outer_position            {}                         -> {"x": i32, "y": i32}  physical pixels
//   scale_factor              {}                         -> number (physical per logical pixel)
//   set_size                  {"width": n, "height": n}  -> null  logical pixels, inner size
//   set_position              {"x": i32, "y": i32}       -> null  physical pixels, outer corner
//   start_dragging            {}                         -> null  the window follows the held pointer
//   set_ignore_cursor_events  {"ignore": bool}           -> null  pointer input passes through
//
// Whenever a window moves, its page receives the event "window-moved" with {"x", "y"}, the new
// outer position in physical pixels (see Shell).
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "core/command_handler.h"
#include "shell/web_window.h"

namespace tamberly::shell {

inline constexpr std::string_view kWindowMovedEvent = "window-moved";

// Runs `operation` ("plugin:window|set_size") on `window` and answers `reply`; false, without an
// answer, when it is not a window operation this shell knows.
bool run_window_operation(WebWindow& window, std::string_view operation, const nlohmann::json& args,
                          core::CommandReply& reply);

}  // namespace tamberly::shell
