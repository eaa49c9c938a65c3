// What the tray's and the widget's menus act on, and the steps their settings tasks share.
//
// Menu choices arrive on the event-loop thread; window actions and quitting happen there, every
// settings change runs as a task on the runtime. A task holds the database lock only while it
// reads and writes the settings, never while the local server starts or stops.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "core/runtime.h"
#include "core/state_registry.h"
#include "db/connection.h"
#include "db/database.h"
#include "services/local_llm_server.h"
#include "shell/shell.h"

namespace tamberly::app {

enum class MainWindowState { Missing, Hidden, Shown };

// The program's main window and its end, as the menus use them. Event-loop thread.
class IDesktop {
 public:
  virtual ~IDesktop() = default;
  // Unminimizes, shows and focuses the main window.
  virtual void show_main_window() = 0;
  virtual void hide_main_window() = 0;
  virtual MainWindowState main_window_state() = 0;
  // Asks the event loop to end with `exit_code`.
  virtual void exit(int exit_code) = 0;
};

class ShellDesktop final : public IDesktop {
 public:
  explicit ShellDesktop(shell::Shell& shell) : shell_(shell) {}
  void show_main_window() override;
  void hide_main_window() override;
  MainWindowState main_window_state() override;
  void exit(int exit_code) override;

 private:
  shell::Shell& shell_;
};

// Everything must outlive the menus.
struct MenuContext {
  IDesktop& desktop;
  core::IEventSink& events;  // "settings-changed", "navigate-tab" to every window
  db::Database& database;
  core::Runtime& runtime;
  const core::StateRegistry& states;  // AppState, the widget window, the local server, the tray
};

// `value` as a JSON string.
std::string json_text(std::string_view value);

// Stores `key`; a failure is logged and answered false, so that nothing announces a change that
// did not happen.
bool store_setting(std::string_view log_target, db::Connection& connection, const std::string& key,
                   const std::string& value);

// After translation was switched: starts the local server when the stored settings now need it
// and it is installed, stops the one the program started when nothing needs it. Queued behind the
// earlier server tasks, off the caller's thread and without the database lock; a failed start
// goes to `on_start_failure`.
void follow_translation_switch(const MenuContext& context, services::ServerNeed need,
                               std::function<void(const core::AppError&)> on_start_failure);

}  // namespace tamberly::app
