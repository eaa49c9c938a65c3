// The widget's context menu: built afresh from the stored settings on every right click on the
// widget bar and popped up at the pointer, and what its items do. Log target `tamberly`.
//
// Choices arrive on the event-loop thread; window actions happen there, every settings change runs
// as a task on the runtime that stores the value and announces the key with "settings-changed".
// A failed store is logged and announces nothing. The tray menu shows the same switches, so every
// task asks for the tray menu to be rebuilt from what is stored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/menu_context.h"
#include "commands/desktop_surfaces.h"
#include "models/audio_device.h"
#include "models/settings.h"
#include "shell/menu.h"

namespace tamberly::app {

// Labels are Japanese when `language` is exactly "ja", English otherwise. `devices`: the input
// devices in the order the sound server lists them; nothing when listing failed (the microphone
// submenu is then empty).
shell::Menu build_widget_menu(const models::Settings& settings,
                              const std::optional<std::vector<models::AudioDevice>>& devices);

// The stored settings; when they cannot be read, a warning, "settings-load-error" with the error
// text, and the defaults.
models::Settings load_settings_or_default(db::Connection& connection, core::IEventSink& events);

// The menu's choices, without the pop-up (tests drive these directly).
class WidgetMenuActions {
 public:
  // `rebuild_tray_menu` asks for the tray menu to be rebuilt from the stored settings a little
  // later; it is called after the task has released the database lock.
  WidgetMenuActions(MenuContext context, std::function<void()> rebuild_tray_menu)
      : context_(context), rebuild_tray_menu_(std::move(rebuild_tray_menu)) {}

  void on_menu_event(const std::string& id);

 protected:
  MenuContext context_;

 private:
  void toggle_setting(std::string key);
  void select_microphone(std::string name);
  void toggle_offline();
  void store_hidden_preset();
  // Stores `key` as `value` under the database lock and, when that worked, announces it.
  void store_and_announce(const std::string& key, const std::string& value);
  void rebuild_tray_menu() const;

  std::function<void()> rebuild_tray_menu_;
};

class WidgetMenu final : public WidgetMenuActions, public commands::IWidgetMenu {
 public:
  WidgetMenu(shell::Shell& shell, MenuContext context, std::function<void()> rebuild_tray_menu)
      : WidgetMenuActions(context, std::move(rebuild_tray_menu)), shell_(shell) {}

  // Off the event-loop thread: reads the settings and the devices, then pops the menu up over the
  // widget window at the pointer and waits until it is up.
  void show_context_menu() override;

 private:
  void pop_up(const shell::Menu& menu);

  shell::Shell& shell_;
};

}  // namespace tamberly::app
