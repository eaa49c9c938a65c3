#include "app/windows.h"

#include "core/logging.h"

namespace tamberly::app {

std::expected<void, std::string> create_main_window(shell::Shell& shell) {
  shell::WindowOptions options;
  options.label = "main";
  options.path = "/";
  options.title = "Tamberly";
  options.width_px = 950;
  options.height_px = 570;
  options.min_width_px = 950;
  options.min_height_px = 570;
  options.resizing = shell::Resizing::Resizable;
  options.maximizing = shell::Maximizing::Disabled;
  options.visibility = shell::Visibility::Hidden;
  auto window = shell.create_window(options);
  if (!window) return std::unexpected(window.error());
  return {};
}

void show_main_window(shell::Shell& shell) {
  auto* window = shell.window("main");
  if (window == nullptr) {
    core::logger("tamberly::tray")->error("Main window 'main' not found");
    return;
  }
  window->unminimize();
  window->show();
  window->focus();
}

void hide_main_window(shell::Shell& shell) {
  if (auto* window = shell.window("main")) window->hide();
}

}  // namespace tamberly::app
