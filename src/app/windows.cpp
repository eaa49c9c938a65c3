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

std::expected<void, std::string> create_widget_window(shell::Shell& shell) {
  if (shell.window("widget") != nullptr) {
    core::logger("tamberly::overlay")->debug("ウィジェットウィンドウは既に存在します");
    return {};
  }
  shell::WindowOptions options;
  options.label = "widget";
  options.path = "/#/widget";
  options.title = "Tamberly Widget";
  options.width_px = 200;
  options.height_px = 30;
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
  // Shows it and presents it: GTK unminimizes and focuses a presented window.
  window->show();
}

}  // namespace tamberly::app
