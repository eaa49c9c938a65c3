// The start-up sequence, run once on the event-loop thread when the loop is ready.
#pragma once

#include <expected>
#include <string>

#include "app/app.h"

namespace tamberly::app {

// Runs the start-up steps in order. An error ends the start-up at once; the caller stops the
// program with "Failed to setup app: " and the text.
std::expected<void, std::string> setup(App& app);

// The window-event handling: a close request hides the window, or minimizes the main window when
// the desktop has no tray host (decide_close).
void on_close_request(shell::WebWindow& window);

}  // namespace tamberly::app
