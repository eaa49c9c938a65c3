// The tray menu, the widget window and its context menu as commands reach them. The application
// registers its implementations in the shared-state registry when it creates the tray and the
// widget, before any page can call; a command that finds one missing (outside the program) logs
// that as an internal error.
//
// The tray menu and the widget window are called on the event-loop thread (by synchronous
// commands), the widget menu off it (by an asynchronous one).
#pragma once

#include <cstdint>

#include "models/settings.h"

namespace tamberly::commands {

class ITrayMenu {
 public:
  virtual ~ITrayMenu() = default;
  // Builds a complete new tray menu from `settings` and puts it in place of the current one.
  // Failures are logged inside; nothing is reported.
  virtual void refresh(const models::Settings& settings) = 0;
};

class IWidgetWindow {
 public:
  virtual ~IWidgetWindow() = default;
  // Places the widget at its saved position (or the default one), keeps it on top and shows it.
  virtual void show() = 0;
  virtual void hide() = 0;
  // Keeps the position the user dragged the widget to on screen (moving the widget when it was
  // not) and stores it in the background. Physical pixels of the outer top-left corner.
  virtual void save_position(std::int32_t x, std::int32_t y) = 0;
  // Whether the pointer is over the widget's bar (with a small margin); false when unknown.
  virtual bool is_cursor_over_bar() = 0;
};

class IWidgetMenu {
 public:
  virtual ~IWidgetMenu() = default;
  // Builds the widget's context menu from the stored settings and pops it up over the widget at
  // the pointer; returns once it is up. Failures are logged inside. Never on the event-loop thread.
  virtual void show_context_menu() = 0;
};

}  // namespace tamberly::commands
