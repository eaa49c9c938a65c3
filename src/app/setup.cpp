#include "app/setup.h"

#include "core/logging.h"
#include "core/paths.h"

namespace tamberly::app {
namespace {

auto log() {
  return core::logger("tamberly");
}

std::expected<void, std::string> create_main_window(App& app) {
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
  auto window = app.shell.create_window(options);
  if (!window) return std::unexpected(window.error());
  return {};
}

std::expected<void, std::string> create_widget_window(App& app) {
  if (app.shell.window("widget") != nullptr) {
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
  auto window = app.shell.create_window(options);
  if (!window) return std::unexpected(window.error());
  return {};
}

// The user-interface part of the start-up: the widget window and the first visibility of the
// main window.
std::expected<void, std::string> init_ui_and_hotkeys(App& app) {
  if (!create_widget_window(app)) log()->error("ウィジェットウィンドウの作成に失敗");
  if (app.command_line.launch == LaunchKind::Autostart) {
    log()->info("自動起動で起動しました。ウィンドウは非表示です。");
  } else if (auto* main = app.shell.window("main")) {
    main->show();
  }
  log()->info("Tamberly の初期化が完了しました");
  return {};
}

}  // namespace

std::expected<void, std::string> setup(App& app) {
  // 1. Announce the start.
  log()->info("Tamberly v{} を起動しています...", app.context.version);

  // 2. The application-data folder.
  auto data_dir = core::app_data_dir();
  if (!data_dir) return std::unexpected("app_data_dirの取得に失敗: " + data_dir.error());

  // 3-10. Database, settings and autostart, model manager, local language-model server,
  //       offline engine: joined by their own modules.

  // 11. The main window, hidden.
  if (auto created = create_main_window(app); !created) return created;

  // 12-15. Voice-activity model, audio capture, coordinator, application state: joined by their
  //        own modules.

  // 16. Tray, widget window, hotkeys and the first visibility of the main window.
  return init_ui_and_hotkeys(app);
}

void on_close_request(shell::WebWindow& window) {
  log()->info("ウィンドウ '{}' の閉じるボタンが押されました（非表示にします）", window.label());
  window.hide();
}

}  // namespace tamberly::app
