// The main window as the start-up creates it, bringing it to the front and hiding it. Log target
// `tamberly::tray`. The widget window is in widget_window.h.
#pragma once

#include <expected>
#include <string>

#include "shell/shell.h"

namespace tamberly::app {

// "main": the settings window at "/", titled "Tamberly", 950 x 570 (also its minimum), resizable,
// without a maximize button, created hidden.
std::expected<void, std::string> create_main_window(shell::Shell& shell);

// Unminimizes, shows and focuses the main window; a missing one is only logged.
void show_main_window(shell::Shell& shell);

// Hides the main window when there is one.
void hide_main_window(shell::Shell& shell);

}  // namespace tamberly::app
