// The program's two windows as the start-up creates them, and bringing the main window to the front.
#pragma once

#include <expected>
#include <string>

#include "shell/shell.h"

namespace tamberly::app {

// "main": the settings window at "/", titled "Tamberly", 950 x 570 (also its minimum), resizable,
// without a maximize button, created hidden.
std::expected<void, std::string> create_main_window(shell::Shell& shell);

// "widget": the floating widget at "/#/widget", created hidden. An existing one is kept.
std::expected<void, std::string> create_widget_window(shell::Shell& shell);

// Unminimizes, shows and focuses the main window; a missing one is only logged.
void show_main_window(shell::Shell& shell);

}  // namespace tamberly::app
