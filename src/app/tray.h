// The tray icon "main-tray" with its menu and what its items and a click on it do. Log target
// `tamberly::tray`.
//
// Menu choices and clicks arrive on the event-loop thread. Window actions and quitting happen
// there; every settings change runs as a task on the runtime, which stores the value, announces
// the key with "settings-changed" and asks for the menu to be rebuilt 100 ms later from what is
// stored then. No task holds the database lock while the local server starts or stops.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/menu_context.h"
#include "commands/desktop_surfaces.h"
#include "coordinator/tray_icon.h"
#include "core/app_error.h"
#include "models/audio_device.h"
#include "models/settings.h"
#include "shell/tray_icon.h"

namespace tamberly::app {

inline constexpr const char* kTrayId = "main-tray";
inline constexpr const char* kWidgetPresetBeforeHidingKey = "widget_display_preset_prev";

// The tray's menu choices and clicks, without the icon itself (tests drive these directly).
class TrayActions {
 public:
  explicit TrayActions(MenuContext context) : context_(context) {}
  virtual ~TrayActions() = default;

  void on_menu_event(const std::string& id);
  // A click on the icon: the action `tray_left_click_action` names.
  void on_click();
  // Reads the stored settings (and lists the microphones) 100 ms from now on a thread of its own
  // and rebuilds the menu. Any thread.
  virtual void spawn_rebuild() = 0;

 protected:
  MenuContext context_;

 private:
  void select_microphone(std::string name);
  void toggle_widget();
  void toggle_offline();
  void toggle_setting(std::string key);
  void announce(const std::string& key);
};

class Tray final : public TrayActions, public commands::ITrayMenu, public coordinator::ITrayIcon {
 public:
  // Creates the icon with the menu of the default settings. `icon_dir` receives the icon's image.
  // `database` is the one `context` names; the delayed rebuilds hold it, as they may outlive the
  // tray. Event-loop thread; the tray is destroyed there too.
  static std::expected<std::shared_ptr<Tray>, std::string> create(MenuContext context,
                                                                  std::shared_ptr<db::Database> database,
                                                                  const shell::WindowIcon& icon,
                                                                  const std::filesystem::path& icon_dir);

  // Lists the microphones (a sound-server round trip) on the calling thread, then rebuilds.
  void refresh(const models::Settings& settings) override;
  // Rebuilds with microphones listed elsewhere (audio::list_input_devices), so that the caller
  // chooses the thread that waits for the sound server. Event-loop thread.
  void refresh(const models::Settings& settings, core::AppResult<std::vector<models::AudioDevice>> devices);
  void update_tray_icon() override;
  void spawn_rebuild() override;

 private:
  Tray(MenuContext context, std::shared_ptr<db::Database> database, std::unique_ptr<shell::TrayIcon> icon,
       const shell::WindowIcon& image);

  std::shared_ptr<db::Database> database_;
  std::unique_ptr<shell::TrayIcon> icon_;
  shell::WindowIcon image_;
  // The image tinted for a running recording (red) and for its processing (amber).
  std::vector<std::uint8_t> recording_rgba_;
  std::vector<std::uint8_t> processing_rgba_;
  std::shared_ptr<Tray*> alive_;
};

// Forwards the coordinator's icon updates to the tray registered in `states`, which exists only
// once the interface has started.
class RegisteredTrayIcon final : public coordinator::ITrayIcon {
 public:
  explicit RegisteredTrayIcon(const core::StateRegistry& states) : states_(states) {}
  void update_tray_icon() override;

 private:
  const core::StateRegistry& states_;
};

}  // namespace tamberly::app
