// The floating widget window: placing and showing it, hiding it, keeping the position the user
// dragged it to, and the hit test of its bar. Log target `tamberly::overlay`.
//
// Every member runs on the event-loop thread; show() waits for the database lock there, so it
// must not be called by code holding it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "commands/desktop_surfaces.h"
#include "core/runtime.h"
#include "db/database.h"
#include "shell/shell.h"

namespace tamberly::app {

// The settings keys of the saved position.
inline constexpr const char* kWidgetPositionXKey = "widget_position_x";
inline constexpr const char* kWidgetPositionYKey = "widget_position_y";

// Creates the window labelled "widget" at "/#/widget", hidden: 200 x 30, frameless, transparent,
// always on top, not in the taskbar, never taking the keyboard focus. An existing one is kept.
std::expected<void, std::string> create_widget_window(shell::Shell& shell);

class WidgetWindow final : public commands::IWidgetWindow {
 public:
  // `shell`, `database` and `runtime` must outlive this.
  WidgetWindow(shell::Shell& shell, db::Database& database, core::Runtime& runtime)
      : shell_(shell), database_(database), runtime_(runtime) {}

  // At the saved position when it is on a monitor, else at the primary monitor's default place;
  // then on top and shown. Positions are those of the full 200 x 30 form: a window in its compact
  // form is placed around the same centre, and save_position stores the full form's corner.
  void show() override;
  void hide() override;
  void save_position(std::int32_t x, std::int32_t y) override;
  bool is_cursor_over_bar() override;

 private:
  shell::Shell& shell_;
  db::Database& database_;
  core::Runtime& runtime_;
};

}  // namespace tamberly::app
