/*
 * Turns tray menu choices and icon clicks into window actions, events and stored settings, and
 * keeps the tray icon and its menu in step with the recording state and the stored settings.
 * on_menu_event dispatches on the item ids that build_tray_menu gives. Each settings change runs
 * as a runtime task that stores the value under the database lock, announces the key only when
 * storing succeeded, and then calls spawn_rebuild. The Tray holds the icon, the plain image and
 * two tinted copies. Its alive_ cell lets work queued with shell::run_on_main find the tray, or
 * skip it once the tray is gone.
 */
#include "app/tray.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "app/tray_menu.h"
#include "audio/input_devices.h"
#include "commands/recording_commands.h"
#include "coordinator/app_state.h"
#include "core/logging.h"
#include "services/local_llm_server.h"
#include "services/settings_service.h"
#include "shell/main_thread.h"

namespace tamberly::app {
namespace {

constexpr std::string_view kLogTarget = "tamberly::tray";

auto log() {
  return core::logger(kLogTarget);
}

bool store(db::Connection& connection, const std::string& key, const std::string& value) {
  return store_setting(kLogTarget, connection, key, value);
}

models::Settings stored_settings(db::Connection& connection) {
  return services::load_settings(connection).value_or(models::Settings{});
}

enum class Tint { Red, Amber };

// The image with its blue turned into `tint`; white and transparent pixels stay as they are.
std::vector<std::uint8_t> tinted(const shell::WindowIcon& image, Tint tint) {
  std::vector<std::uint8_t> rgba(image.rgba.begin(), image.rgba.end());
  // The loop steps one RGBA pixel at a time and stops while at + 3 is still inside the buffer, so
  // trailing bytes of an incomplete pixel are left alone.
  for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
    const std::uint8_t red = rgba[at];
    const std::uint8_t blue = rgba[at + 2];
    // Only pixels whose blue exceeds red by more than 40 change, so grey and white pixels with
    // equal channels stay. red + 40 is computed as int, so it cannot wrap past 255.
    if (blue <= red + 40) continue;
    // Red and blue swap places. For example, (30, 80, 200) becomes (200, 30, 30) for Red, or (200,
    // 120, 30) for Amber, since 200 * 3 / 5 = 120. Alpha at + 3 is never touched.
    rgba[at] = blue;
    rgba[at + 1] = tint == Tint::Red ? red : static_cast<std::uint8_t>(blue * 3 / 5);
    rgba[at + 2] = red;
  }
  return rgba;
}

}  // namespace

// ---- choices and clicks --------------------------------------------------------------------------

void TrayActions::on_menu_event(const std::string& id) {
  // Ids that match no branch are ignored. "settings" only shows the main window and emits no
  // navigation event.
  if (id == "history") {
    log()->info("トレイメニュー: 履歴を開く");
    context_.desktop.show_main_window();
    context_.events.emit("navigate-tab", "history");
  } else if (id == "settings") {
    log()->info("トレイメニュー: 設定を開く");
    context_.desktop.show_main_window();
  } else if (id.starts_with("mic_")) {
    // Microphone items carry the id "mic_" plus the device name, so dropping the first four
    // characters gives back the name as listed.
    std::string name = id.substr(4);
    log()->info("トレイメニュー: マイク選択 → {}", name);
    select_microphone(std::move(name));
  } else if (id == "quit") {
    log()->info("トレイメニュー: 終了");
    context_.desktop.exit(0);
  } else if (id == "widget_toggle") {
    log()->info("トレイメニュー: ウィジェット表示トグル");
    toggle_widget();
  } else if (id == "toggle_silence") {
    toggle_setting("silence_auto_stop");
  } else if (id == "toggle_translation") {
    toggle_setting("translation_enabled");
  } else if (id == "toggle_offline") {
    toggle_offline();
  }
}

void TrayActions::on_click() {
  // Reads the settings on the calling thread. An action text that matches no branch, including an
  // empty one, falls back to showing the main window.
  const std::string action = services::load_settings_blocking(context_.database).tray_left_click_action;
  if (action == "open_history") {
    context_.desktop.show_main_window();
    context_.events.emit("navigate-tab", "history");
  } else if (action == "toggle_window") {
    switch (context_.desktop.main_window_state()) {
      case MainWindowState::Missing: break;
      case MainWindowState::Shown: context_.desktop.hide_main_window(); break;
      case MainWindowState::Hidden: context_.desktop.show_main_window(); break;
    }
  } else if (action == "toggle_recording") {
    // Recording toggles only when an AppState is registered; otherwise the click does nothing.
    if (auto state = context_.states.get<coordinator::AppState>()) commands::toggle_recording(*state);
  } else {
    context_.desktop.show_main_window();
  }
}

void TrayActions::announce(const std::string& key) {
  context_.events.emit("settings-changed", key);
}

void TrayActions::select_microphone(std::string name) {
  context_.runtime.spawn("tray_select_microphone_task", [this, name = std::move(name)] {
    bool saved = false;
    {
      const auto guard = context_.database.lock();
      // The name is stored as a JSON string text, and the lock is released before announcing and
      // rebuilding. The rebuild runs even when storing failed, so check marks return to what is
      // stored.
      saved = store(*guard, "microphone_device_id", json_text(name));
    }
    if (saved) announce("microphone_device_id");
    spawn_rebuild();
  });
}

void TrayActions::toggle_widget() {
  context_.runtime.spawn("tray_toggle_widget_task", [this] {
    std::string preset;
    bool saved = false;
    {
      const auto guard = context_.database.lock();
      const std::string current = services::get_widget_display_preset(*guard);
      // Any preset other than "hidden" is remembered before hiding, so showing again restores it.
      // For example, "always" is saved, and the next toggle reads it back.
      if (current != "hidden") {
        preset = "hidden";
        store(*guard, kWidgetPresetBeforeHidingKey, json_text(current));
      } else {
        preset = "always";
        if (const auto previous = services::get_setting(*guard, kWidgetPresetBeforeHidingKey);
            previous && previous->has_value()) {
          // Parsing with exceptions off turns malformed text into a discarded value, which is not
          // a string, so the preset stays "always".
          const auto parsed = nlohmann::json::parse(**previous, nullptr, false);
          if (parsed.is_string()) preset = parsed.get<std::string>();
        }
      }
      saved = store(*guard, "widget_display_preset", json_text(preset));
    }
    if (!saved) {
      spawn_rebuild();
      return;
    }
    // Windows belong to the event-loop thread.
    if (preset == "hidden" || preset == "always") {
      shell::run_on_main([states = &context_.states, show = preset == "always"] {
        if (auto widget = states->get<commands::IWidgetWindow>()) show ? widget->show() : widget->hide();
      });
    }
    announce("widget_display_preset");
    spawn_rebuild();
  });
}

void TrayActions::toggle_offline() {
  context_.runtime.spawn("tray_toggle_offline_task", [this] {
    bool saved = false;
    std::string mode;
    {
      const auto guard = context_.database.lock();
      // Any stored mode other than "offline", including an empty one, becomes "offline"; "offline"
      // becomes "online".
      mode = stored_settings(*guard).transcription_mode == "offline" ? "online" : "offline";
      saved = store(*guard, "transcription_mode", json_text(mode));
    }
    if (saved) {
      log()->info("トレイメニュー: 文字起こしモード → {}", mode);
      announce("transcription_mode");
    }
    spawn_rebuild();
  });
}

void TrayActions::toggle_setting(std::string key) {
  context_.runtime.spawn("tray_toggle_setting_task", [this, key = std::move(key)] {
    bool saved = false;
    bool value = false;
    auto need = services::ServerNeed::NotNeeded;
    {
      const auto guard = context_.database.lock();
      const models::Settings settings = stored_settings(*guard);
      // Any key other than "silence_auto_stop" reads translation_enabled, and the stored value is
      // its negation.
      value = !(key == "silence_auto_stop" ? settings.silence_auto_stop : settings.translation_enabled);
      saved = store(*guard, key, value ? "true" : "false");
      // Checked under the same lock right after storing, so the check sees the new value. Acting
      // on the result waits until the guard's scope has ended.
      if (saved && key == "translation_enabled" && services::needs_local_llm_server(*guard)) {
        need = services::ServerNeed::Needed;
      }
    }
    if (!saved) {
      spawn_rebuild();
      return;
    }
    log()->info("トレイメニュー: {} → {}", key, value ? "true" : "false");
    announce(key);
    spawn_rebuild();
    // Only the translation switch can require starting or stopping the local server.
    if (key != "translation_enabled") return;
    follow_translation_switch(context_, need, [](const core::AppError& error) {
      log()->warn("Ollamaサーバーの自動起動に失敗(トレイ): {}", error.message());
    });
  });
}

// ---- the icon --------------------------------------------------------------------------------------

std::expected<std::shared_ptr<Tray>, std::string> Tray::create(MenuContext context,
                                                               std::shared_ptr<db::Database> database,
                                                               const shell::WindowIcon& icon,
                                                               const std::filesystem::path& icon_dir) {
  // A null database is rejected before any icon is created.
  if (!database) return std::unexpected(std::string("Failed to build tray icon: no database"));
  auto created = shell::TrayIcon::create(kTrayId, icon, icon_dir);
  if (!created) return std::unexpected("Failed to build tray icon: " + created.error());
  // The constructor is private, so std::make_shared cannot reach it.
  auto tray = std::shared_ptr<Tray>(new Tray(context, std::move(database), std::move(*created), icon));
  // A raw pointer is captured, so the callbacks add no owner to the tray.
  tray->icon_->on_click([tray = tray.get()] { tray->on_click(); });
  // The first menu has no device list, so the microphone submenu stays empty until a refresh.
  tray->icon_->set_menu(build_tray_menu(models::Settings{}, std::nullopt),
                        [tray = tray.get()](const std::string& id) { tray->on_menu_event(id); });
  log()->info("システムトレイを初期化しました");
  return tray;
}

Tray::Tray(MenuContext context, std::shared_ptr<db::Database> database, std::unique_ptr<shell::TrayIcon> icon,
           const shell::WindowIcon& image)
    : TrayActions(context),
      database_(std::move(database)),
      icon_(std::move(icon)),
      image_(image),
      recording_rgba_(tinted(image, Tint::Red)),
      processing_rgba_(tinted(image, Tint::Amber)),
      alive_(std::make_shared<Tray*>(this)) {}

void Tray::refresh(const models::Settings& settings) {
  // This blocks the calling thread for the device listing.
  refresh(settings, audio::list_input_devices());
}

void Tray::refresh(const models::Settings& settings, core::AppResult<std::vector<models::AudioDevice>> devices) {
  // A failed device listing becomes nullopt, which leaves the microphone submenu empty.
  icon_->set_menu(build_tray_menu(settings, devices ? std::optional(std::move(*devices)) : std::nullopt),
                  [this](const std::string& id) { on_menu_event(id); });
  log()->info("トレイメニューを再構築しました");
}

void Tray::update_tray_icon() {
  shell::run_on_main([alive = std::weak_ptr<Tray*>(alive_)] {
    const auto tray = alive.lock();
    // The tray was destroyed before this ran, so there is nothing to update.
    if (!tray || *tray == nullptr) return;
    Tray& self = **tray;
    // The coordinator has set the new state before it asks for the image.
    const auto app_state = self.context_.states.get<coordinator::AppState>();
    // With no AppState registered, the state counts as Idle and the plain image is used.
    const auto state = app_state ? app_state->recording_state->get() : coordinator::RecordingState::Idle;
    shell::WindowIcon image = self.image_;
    std::string name = "tamberly-tray";
    if (state == coordinator::RecordingState::Recording) {
      image.rgba = self.recording_rgba_;
      name = "tamberly-tray-recording";
    } else if (state == coordinator::RecordingState::Processing) {
      image.rgba = self.processing_rgba_;
      name = "tamberly-tray-processing";
    }
    // On failure the error is only logged.
    if (auto set = self.icon_->set_icon(name, image); !set) log()->error("トレイアイコンの変更に失敗: {}", set.error());
  });
}

void Tray::spawn_rebuild() {
  // The thread may outlive the tray, which the end of the run destroys while a rebuild may still
  // wait: it holds the database, never the tray, and looks the tray up again on the event-loop
  // thread, where the tray is destroyed.
  std::thread([alive = std::weak_ptr<Tray*>(alive_), database = database_] {
    // After the 100 ms wait, the settings and devices are read on this thread, so the event loop
    // never waits for the database or the sound server.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    models::Settings settings = services::load_settings_blocking(*database);
    auto devices = audio::list_input_devices();
    // mutable lets devices be moved into refresh instead of copied.
    shell::run_on_main([alive, settings = std::move(settings), devices = std::move(devices)]() mutable {
      const auto tray = alive.lock();
      if (tray && *tray != nullptr) (*tray)->refresh(settings, std::move(devices));
    });
  }).detach();
}

void RegisteredTrayIcon::update_tray_icon() {
  // This does nothing until a Tray has been registered in the states.
  if (auto tray = states_.get<Tray>()) tray->update_tray_icon();
}

}  // namespace tamberly::app
