/*
 * Implements the desktop adapter the menus use over the shell, plus helpers their settings tasks
 * share: quoting a value as JSON, storing a setting with a logged failure, and queueing the
 * local-server follow-up after translation is switched. ShellDesktop forwards each call to the
 * shell or its window named "main".
 */
#include "app/menu_context.h"

#include <nlohmann/json.hpp>

#include "app/windows.h"
#include "core/logging.h"
#include "services/settings_service.h"

namespace tamberly::app {

void ShellDesktop::show_main_window() {
  app::show_main_window(shell_);
}

void ShellDesktop::hide_main_window() {
  app::hide_main_window(shell_);
}

MainWindowState ShellDesktop::main_window_state() {
  const shell::WebWindow* main = shell_.window("main");
  // A shell with no window labelled "main" is reported as Missing, not Hidden.
  if (main == nullptr) return MainWindowState::Missing;
  return main->is_visible() ? MainWindowState::Shown : MainWindowState::Hidden;
}

void ShellDesktop::exit(int exit_code) {
  shell_.exit(exit_code);
}

std::string json_text(std::string_view value) {
  // Dumping a JSON string quotes and escapes it: say "hi" becomes "say \"hi\"".
  return nlohmann::json(value).dump();
}

bool store_setting(std::string_view log_target, db::Connection& connection, const std::string& key,
                   const std::string& value) {
  if (auto saved = services::save_setting(connection, key, value); !saved) {
    core::logger(log_target)->error("設定の保存に失敗 ({}): {}", key, saved.error());
    return false;
  }
  return true;
}

void follow_translation_switch(const MenuContext& context, services::ServerNeed need,
                               std::function<void(const core::AppError&)> on_start_failure) {
  auto server = context.states.get<services::ILocalLlmServer>();
  // With no server registered there is nothing to start or stop.
  if (!server) return;
  // Read once here, on the caller's thread; the task receives this snapshot, not a fresh check.
  const auto installed = server->is_installed() ? services::ServerInstalled::Yes : services::ServerInstalled::No;
  // Everything is captured by value or moved in, because the task runs after this function has
  // returned.
  server->run_in_order("menu: local LLM server", [need, installed, on_start_failure = std::move(on_start_failure)](
                                                     services::ILocalLlmServer& running) {
    services::follow_server_need(running, need, installed, on_start_failure);
  });
}

}  // namespace tamberly::app
