/*
 * Builds the widget's right-click menu from the stored settings and the input devices, shows it at
 * the pointer on the main thread, and turns each chosen item into a settings change or a window
 * action. Choices that write settings run as spawned tasks. These tasks hold the database lock
 * only around loading and storing, then emit settings-changed and rebuild the tray menu. Menu ids
 * tie build_widget_menu to on_menu_event: microphone items carry the device name after the
 * widget_mic_ prefix.
 */
#include "app/widget_menu.h"

#include <chrono>
#include <future>
#include <memory>

#include "audio/input_devices.h"
#include "core/logging.h"
#include "services/settings_service.h"
#include "shell/main_thread.h"

namespace tamberly::app {
namespace {

using shell::Checked;
using shell::MenuItem;
using shell::MenuItemKind;

constexpr std::string_view kLogTarget = "tamberly";
constexpr std::string_view kMicrophonePrefix = "widget_mic_";
// How long a right click waits for the event loop to put the menu up; only an event loop that has
// ended (the program is exiting) takes longer.
constexpr std::chrono::seconds kPopUpWait{5};

auto log() {
  return core::logger(kLogTarget);
}

Checked checked_if(bool condition) {
  return condition ? Checked::Yes : Checked::No;
}

}  // namespace

shell::Menu build_widget_menu(const models::Settings& settings,
                              const std::optional<std::vector<models::AudioDevice>>& devices) {
  // Any language other than "ja" gets English labels.
  const bool ja = settings.language == "ja";
  const auto text = [ja](const char* japanese, const char* english) { return std::string(ja ? japanese : english); };
  shell::Menu menu;
  // Each optional entry appears only when its widget_menu_ flag is set, and check items show the
  // current setting.
  if (settings.widget_menu_history) menu.push_back({MenuItemKind::Item, "widget_history", text("履歴", "History")});
  if (settings.widget_menu_translation) {
    menu.push_back({MenuItemKind::Check, "widget_translation", text("翻訳", "Translation"),
                    checked_if(settings.translation_enabled)});
  }
  if (settings.widget_menu_silence) {
    menu.push_back({MenuItemKind::Check, "widget_silence", text("無音検出", "Silence Detection"),
                    checked_if(settings.silence_auto_stop)});
  }
  if (settings.widget_menu_microphone) {
    MenuItem microphones{MenuItemKind::Submenu, "", text("マイク", "Microphone")};
    // With no stored microphone, the device marked default is checked; otherwise it is the device
    // whose name equals the stored id. A failed device listing leaves the submenu empty.
    const std::string chosen = settings.microphone_device_id.value_or("");
    for (const auto& device : devices.value_or(std::vector<models::AudioDevice>{})) {
      const bool is_chosen = chosen.empty() ? device.is_default : device.name == chosen;
      microphones.children.push_back(
          {MenuItemKind::Check, std::string(kMicrophonePrefix) + device.name, device.name, checked_if(is_chosen)});
    }
    menu.push_back(std::move(microphones));
  }
  if (settings.widget_menu_offline) {
    menu.push_back({MenuItemKind::Check, "widget_toggle_offline", text("オフラインモード", "Offline Mode"),
                    checked_if(settings.transcription_mode == "offline")});
  }
  // The separator, settings and hide entries are added unconditionally.
  menu.push_back({MenuItemKind::Separator});
  menu.push_back({MenuItemKind::Item, "widget_settings", text("設定を開く", "Open Settings")});
  menu.push_back({MenuItemKind::Item, "widget_hide", text("ウィジェットを隠す", "Hide Widget")});
  return menu;
}

// A load failure is logged, sent as settings-load-error and replaced by default Settings, so the
// menu and the toggles keep working.
models::Settings load_settings_or_default(db::Connection& connection, core::IEventSink& events) {
  auto settings = services::load_settings(connection);
  if (settings) return std::move(*settings);
  log()->warn("設定の読み込みに失敗しました。デフォルト設定で動作します: {}", settings.error());
  events.emit("settings-load-error", settings.error());
  return models::Settings{};
}

// ---- choices -------------------------------------------------------------------------------------

void WidgetMenuActions::on_menu_event(const std::string& id) {
  // An id that matches none of the branches below does nothing.
  if (id == "widget_history") {
    context_.desktop.show_main_window();
    context_.events.emit("navigate-tab", "history");
  } else if (id == "widget_settings") {
    context_.desktop.show_main_window();
  } else if (id == "widget_translation") {
    toggle_setting("translation_enabled");
  } else if (id == "widget_silence") {
    toggle_setting("silence_auto_stop");
  } else if (id.starts_with(kMicrophonePrefix)) {
    // The device name is everything after the prefix: "widget_mic_USB Mic" gives "USB Mic".
    std::string name = id.substr(kMicrophonePrefix.size());
    log()->info("ウィジェットメニュー: マイク選択 → {}", name);
    select_microphone(std::move(name));
  } else if (id == "widget_toggle_offline") {
    toggle_offline();
  } else if (id == "widget_hide") {
    // The widget goes at once; the preset follows.
    if (auto widget = context_.states.get<commands::IWidgetWindow>()) widget->hide();
    store_hidden_preset();
  }
}

void WidgetMenuActions::rebuild_tray_menu() const {
  if (rebuild_tray_menu_) rebuild_tray_menu_();
}

// The guard's scope ends before the event, so the lock is not held while settings-changed is
// emitted.
void WidgetMenuActions::store_and_announce(const std::string& key, const std::string& value) {
  bool saved = false;
  {
    const auto guard = context_.database.lock();
    saved = store_setting(kLogTarget, *guard, key, value);
  }
  if (saved) context_.events.emit("settings-changed", key);
}

void WidgetMenuActions::toggle_setting(std::string key) {
  // The task captures this, so the actions object must outlive every task it spawns.
  context_.runtime.spawn("widget_toggle_setting_task", [this, key = std::move(key)] {
    bool saved = false;
    auto need = services::ServerNeed::NotNeeded;
    {
      const auto guard = context_.database.lock();
      const models::Settings settings = load_settings_or_default(*guard, context_.events);
      // The new value inverts the current one: silence_auto_stop is read for that key and
      // translation_enabled for any other key.
      const bool value = !(key == "silence_auto_stop" ? settings.silence_auto_stop : settings.translation_enabled);
      saved = store_setting(kLogTarget, *guard, key, value ? "true" : "false");
      // needs_local_llm_server is asked while the lock is still held, and only after translation
      // was saved.
      if (saved && key == "translation_enabled" && services::needs_local_llm_server(*guard)) {
        need = services::ServerNeed::Needed;
      }
    }
    if (saved) context_.events.emit("settings-changed", key);
    rebuild_tray_menu();
    // Only a saved translation switch goes on to follow_translation_switch, and its failure is
    // only logged.
    if (!saved || key != "translation_enabled") return;
    follow_translation_switch(context_, need, [](const core::AppError& error) {
      log()->warn("Ollamaサーバーの自動起動に失敗(ウィジェット): {}", error.message());
    });
  });
}

void WidgetMenuActions::select_microphone(std::string name) {
  context_.runtime.spawn("widget_select_microphone_task", [this, name = std::move(name)] {
    store_and_announce("microphone_device_id", json_text(name));
    rebuild_tray_menu();
  });
}

void WidgetMenuActions::toggle_offline() {
  context_.runtime.spawn("widget_toggle_offline_task", [this] {
    bool saved = false;
    std::string mode;
    {
      const auto guard = context_.database.lock();
      // Flips the mode: offline becomes online, and any other stored mode becomes offline.
      mode = load_settings_or_default(*guard, context_.events).transcription_mode == "offline" ? "online" : "offline";
      saved = store_setting(kLogTarget, *guard, "transcription_mode", json_text(mode));
    }
    if (saved) {
      log()->info("ウィジェットメニュー: 文字起こしモード → {}", mode);
      context_.events.emit("settings-changed", "transcription_mode");
    }
    rebuild_tray_menu();
  });
}

void WidgetMenuActions::store_hidden_preset() {
  context_.runtime.spawn("widget_hide_task", [this] {
    store_and_announce("widget_display_preset", json_text("hidden"));
    rebuild_tray_menu();
  });
}

// ---- the pop-up ------------------------------------------------------------------------------------

void WidgetMenu::show_context_menu() {
  // Settings are read under the lock, which is released before devices are listed and the menu is
  // shown.
  models::Settings settings;
  {
    const auto guard = context_.database.lock();
    settings = load_settings_or_default(*guard, context_.events);
  }
  auto devices = audio::list_input_devices();
  const shell::Menu menu = build_widget_menu(settings, devices ? std::optional(std::move(*devices)) : std::nullopt);
  // On the main thread the menu pops up directly. Otherwise it is posted there, and this thread
  // waits up to kPopUpWait for it.
  if (shell::is_main_thread()) {
    pop_up(menu);
    return;
  }
  // The promise is shared, so it stays alive in the posted task even after this call has returned
  // on a timeout.
  auto shown = std::make_shared<std::promise<void>>();
  auto future = shown->get_future();
  shell::run_on_main([this, menu, shown] {
    pop_up(menu);
    shown->set_value();
  });
  // The wait's result is ignored, so after a timeout show_context_menu simply returns.
  future.wait_for(kPopUpWait);
}

void WidgetMenu::pop_up(const shell::Menu& menu) {
  // Without a window named widget there is nothing to anchor the menu to, so it is logged and
  // skipped.
  shell::WebWindow* widget = shell_.window("widget");
  if (widget == nullptr) {
    log()->warn("ウィジェットウィンドウが見つかりません");
    return;
  }
  auto shown =
      shell::popup_menu_at_pointer(widget->gtk_window(), menu, [this](const std::string& id) { on_menu_event(id); });
  if (!shown) log()->error("ウィジェットコンテキストメニューの表示に失敗: {}", shown.error());
}

}  // namespace tamberly::app
