#include "app/ui_startup.h"

#include <nlohmann/json.hpp>

#include "app/auto_update.h"
#include "app/hotkey_dictation_port.h"
#include "app/save_dialog.h"
#include "app/tray.h"
#include "app/widget_menu.h"
#include "app/widget_window.h"
#include "app/windows.h"
#include "audio/input_devices.h"
#include "commands/desktop_surfaces.h"
#include "core/logging.h"
#include "core/paths.h"
#include "platform/keyring_store.h"
#include "services/settings_service.h"

namespace tamberly::app {
namespace {

auto log() {
  return core::logger("tamberly");
}

models::Settings load_settings_or_defaults(db::Database& database) {
  const auto guard = database.lock();
  return services::load_settings(*guard).value_or(models::Settings{});
}

std::string key_name_or(const std::optional<std::string>& stored, const std::string& fallback) {
  if (!stored) return fallback;
  const auto parsed = nlohmann::json::parse(*stored, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_string()) return fallback;
  return parsed.get<std::string>();
}

}  // namespace

FirstVisibility decide_first_visibility(LaunchKind launch, bool has_openai_api_key, bool start_minimized,
                                        shell::TrayHost tray_host) {
  const MainWindowAtStart out_of_sight =
      tray_host == shell::TrayHost::Present ? MainWindowAtStart::Hidden : MainWindowAtStart::Minimized;
  if (launch == LaunchKind::Autostart) return {out_of_sight, "自動起動で起動しました。ウィンドウは非表示です。"};
  if (!has_openai_api_key) {
    return {MainWindowAtStart::Shown, "APIキーが未設定のため、メインウィンドウを表示します。"};
  }
  if (start_minimized) return {out_of_sight, "start_minimized=true のため、ウィンドウは非表示です。"};
  return {MainWindowAtStart::Shown, ""};
}

bool has_openai_api_key(platform::ISecretStore& secrets) {
  return platform::load_openai_api_key(secrets).has_value();
}

std::optional<std::string> get_optional_setting(db::Connection& connection, std::string_view key) {
  auto value = services::get_setting(connection, key);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::future<SessionAnswers> ask_session_in_background(std::shared_ptr<platform::ISecretStore> secrets) {
  return std::async(std::launch::async, [secrets = std::move(secrets)] {
    return SessionAnswers{
        .has_openai_api_key = has_openai_api_key(*secrets),
        .status_notifier_watcher = shell::status_notifier_watcher_present(),
    };
  });
}

shortcut::HotkeyTexts read_hotkey_texts(db::Connection& connection) {
  const models::Settings defaults;
  shortcut::HotkeyTexts texts;
  texts.toggle_key = key_name_or(get_optional_setting(connection, "toggle_hotkey_key"), defaults.toggle_hotkey_key);
  texts.toggle_modifiers =
      get_optional_setting(connection, "toggle_hotkey_modifiers").value_or(defaults.toggle_hotkey_modifiers);
  texts.ptt_key = key_name_or(get_optional_setting(connection, "ptt_hotkey_key"), defaults.ptt_hotkey_key);
  texts.ptt_modifiers =
      get_optional_setting(connection, "ptt_hotkey_modifiers").value_or(defaults.ptt_hotkey_modifiers);
  return texts;
}

std::expected<void, std::string> init_ui_and_hotkeys(App& app, const coordinator::AppState& app_state,
                                                     db::Database& database, std::future<SessionAnswers> session) {
  // 1. Tray: the icon "main-tray" with the menu of the default settings.
  const auto data_dir = core::app_data_dir();
  const auto desktop = std::make_shared<ShellDesktop>(app.shell);
  app.states.manage<IDesktop>(desktop);
  const MenuContext menus{*desktop, app.shell, database, app.runtime, app.states};
  auto tray = Tray::create(menus, app.states.get<db::Database>(), app.context.default_window_icon,
                           data_dir.value_or(std::filesystem::temp_directory_path()) / "tray");
  if (!tray) return std::unexpected(tray.error());
  app.states.manage(*tray);
  app.states.manage<commands::ITrayMenu>(*tray);

  // The save dialog that save_text_file asks for a file name.
  auto save_dialog = std::make_shared<MainLoopSaveDialog>();
  app.states.manage(save_dialog);
  app.states.manage<platform::IFileSaveDialog>(save_dialog);

  // 2. Tray menu, built from the stored settings (defaults when unreadable). Its microphones take a
  //    connection to the sound server: listed on another thread while the windows come up.
  const models::Settings tray_settings = load_settings_or_defaults(database);
  auto tray_devices = std::async(std::launch::async, [] { return audio::list_input_devices(); });

  // 3. Widget window, shown at start when its preset is "always"; with any other preset the web
  //    interface shows it when its preset asks for it. Its commands work without the window too
  //    (a dragged position is still stored), so they are served even when it could not be made.
  auto widget = std::make_shared<WidgetWindow>(app.shell, database, app.runtime);
  app.states.manage<commands::IWidgetWindow>(widget);
  app.states.manage<commands::IWidgetMenu>(
      std::make_shared<WidgetMenu>(app.shell, menus, [tray = *tray] { tray->spawn_rebuild(); }));
  if (!create_widget_window(app.shell)) {
    log()->error("ウィジェットウィンドウの作成に失敗");
  } else {
    const std::string preset = [&database] {
      const auto guard = database.lock();
      return services::get_widget_display_preset(*guard);
    }();
    if (preset == "always") widget->show();
  }

  // 4. What decides whether the main window shows: the key and the bus were asked when the start-up
  //    began.
  const SessionAnswers answers = session.get();
  const bool start_minimized = load_settings_or_defaults(database).start_minimized;

  // 5. First visibility of the main window, before anything else that can wait. Without a tray host
  //    the tray icon is seen nowhere: said once here; closing the main window checks again, as a
  //    panel may start after the program.
  const shell::TrayHost tray_host = shell::find_tray_host(answers.status_notifier_watcher);
  if (tray_host == shell::TrayHost::Absent) log()->warn("{}", kNoTrayHostRecord);
  const FirstVisibility visibility =
      decide_first_visibility(app.command_line.launch, answers.has_openai_api_key, start_minimized, tray_host);
  switch (visibility.window) {
    case MainWindowAtStart::Hidden: break;
    case MainWindowAtStart::Minimized: minimize_main_window(app.shell); break;
    case MainWindowAtStart::Shown: show_main_window(app.shell); break;
  }
  if (!visibility.log_record.empty()) log()->info("{}", visibility.log_record);

  // 6. The stored hotkeys go live; the settings window reads their bindings and status.
  const shortcut::HotkeyTexts texts = [&database] {
    const auto guard = database.lock();
    return read_hotkey_texts(*guard);
  }();
  shortcut::Hotkeys hotkeys = shortcut::init_hotkeys(coordinator_dictation_port(app_state), texts);
  app.states.manage(hotkeys.bindings);
  app.states.manage(hotkeys.status);
  app.running.hotkeys = std::move(hotkeys.backend);

  // 7. The tray menu with its microphones, before the start-up is complete.
  (*tray)->refresh(tray_settings, tray_devices.get());

  // 8. Whether dictation has its key.
  if (answers.has_openai_api_key) {
    log()->info("OpenAI APIキーが設定されています");
  } else {
    log()->warn("OpenAI APIキーが設定されていません。設定画面から登録してください");
  }

  // 9.
  log()->info("Tamberly の初期化が完了しました");

  // 10. The update check, once per run when `auto_update` is on (as stored now).
  if (load_settings_or_defaults(database).auto_update) start_auto_update_check(app);
  return {};
}

}  // namespace tamberly::app
