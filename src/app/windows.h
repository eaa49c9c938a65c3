// The main window as the start-up creates it, bringing it to the front and hiding it. Log target
// `tamberly::tray`. The widget window is in widget_window.h.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "shell/tray_host.h"

namespace tamberly::app {

// "main": the settings window at "/", titled "Tamberly", 950 x 570 (also its minimum), resizable,
// without a maximize button, created hidden.
std::expected<void, std::string> create_main_window(shell::Shell& shell);

// Unminimizes, shows and focuses the main window; a missing one is only logged.
void show_main_window(shell::Shell& shell);

// Hides the main window when there is one.
void hide_main_window(shell::Shell& shell);

// Minimizes the main window when there is one; a hidden one is shown minimized (in the taskbar).
void minimize_main_window(shell::Shell& shell);

enum class OnClose { Hide, Minimize };

struct CloseDecision {
  OnClose action = OnClose::Hide;
  std::string log_record;  // written at info level
};

// A closed window is hidden and stays available. Without a tray host the main window is minimized
// instead: hidden, it could only be reached through the widget's menu.
CloseDecision decide_close(std::string_view label, shell::TrayHost tray_host);

}  // namespace tamberly::app
