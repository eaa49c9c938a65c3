/*
 * Creates the main window hidden, and shows, hides or minimizes it by looking it up under the
 * label "main". decide_close picks what a window's close button does and the record to log for it.
 */
#include "app/windows.h"

#include <fmt/core.h>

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
  // Unminimizing comes before showing so that a minimized window is restored rather than shown
  // minimized, and focus is given last.
  window->unminimize();
  window->show();
  window->focus();
}

void hide_main_window(shell::Shell& shell) {
  if (auto* window = shell.window("main")) window->hide();
}

void minimize_main_window(shell::Shell& shell) {
  if (auto* window = shell.window("main")) window->minimize();
}

CloseDecision decide_close(std::string_view label, shell::TrayHost tray_host) {
  // Only the main window without a tray host is minimized. Every other label, and "main" when a
  // tray exists, is hidden.
  if (label == "main" && tray_host == shell::TrayHost::Absent) {
    return {OnClose::Minimize, "ウィンドウ 'main' の閉じるボタンが押されました（タスクトレイがないため最小化します）"};
  }
  return {OnClose::Hide, fmt::format("ウィンドウ '{}' の閉じるボタンが押されました（非表示にします）", label)};
}

}  // namespace tamberly::app
