// The platform operations each window's page may ask the shell for: exactly those the interface
// uses, for the window that uses them. Everything else is refused (closing, showing or hiding a
// window, exiting, logging, ...); the widget shows and hides itself through the program's command
// `set_widget_visible`.
//
//   main:   event emit (announcing a changed setting), opening a link in the browser
//   widget: event emit, and on its own window: outer position, scale factor, set size, set
//           position, start dragging, ignore cursor events
#pragma once

#include "shell/plugin_grant.h"

namespace tamberly::app {

shell::PluginGrant window_permissions();

}  // namespace tamberly::app
