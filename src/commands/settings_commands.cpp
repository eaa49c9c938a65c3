/*
 * Settings command bodies over the settings service. A change to one of four keys also queues a
 * task on the local LLM server, which brings the server in line with the settings just stored.
 */
#include "commands/settings_commands.h"

#include "core/logging.h"
#include "services/settings_service.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tamberly::commands {
namespace {

constexpr std::string_view kLogTarget = "tamberly::commands::settings_commands";

// The settings that decide whether the local LLM server is needed.
constexpr std::array<std::string_view, 4> kLocalServerKeys = {"translation_enabled", "translation_mode",
                                                              "format_enabled", "output_rules_mode"};

// An exact, case-sensitive match against the four keys; any other allowed key leaves the server
// alone.
bool touches_local_server(std::string_view key) {
  return std::find(kLocalServerKeys.begin(), kLocalServerKeys.end(), key) != kLocalServerKeys.end();
}

}  // namespace

std::expected<models::Settings, std::string> get_settings(db::Database& database) {
  auto reader = database.read();
  return services::load_settings(*reader);
}

std::expected<void, std::string> update_setting(db::Database& database,
                                                const std::shared_ptr<services::ILocalLlmServer>& local_server,
                                                const UpdateSettingArgs& args) {
  // Checked before the lock is taken, so a refused key neither waits for the database nor touches
  // it.
  if (!models::is_allowed_setting_key(args.key)) {
    core::logger(kLogTarget)->warn("不正な設定キーを無視: {}", args.key);
    return std::unexpected("不正な設定キー: " + args.key);
  }
  auto guard = database.lock();
  // A failed save returns its error at once, so it never queues a server task.
  if (auto saved = services::save_setting(*guard, args.key, args.value); !saved) return saved;
  core::logger(kLogTarget)->info("設定を更新: {}", args.key);

  // A null local_server skips the need check too, so nothing is queued.
  if (touches_local_server(args.key) && local_server) {
    // Read under the same hold of the lock, so the answer reflects the value just written.
    const auto need =
        services::needs_local_llm_server(*guard) ? services::ServerNeed::Needed : services::ServerNeed::NotNeeded;
    // need and installed are decided now and captured by value, so the queued task acts on this
    // change's snapshot even if it runs after later writes.
    const auto installed =
        local_server->is_installed() ? services::ServerInstalled::Yes : services::ServerInstalled::No;
    // Queued behind the side tasks of earlier changes, so that quick changes end in the last one's state.
    local_server->run_in_order(
        "update_setting: local LLM server", [need, installed](services::ILocalLlmServer& server) {
          // The task runs apart from update_setting's answer, so a failed start can only be
          // logged.
          services::follow_server_need(server, need, installed, [](const core::AppError& error) {
            core::logger(kLogTarget)->warn("Ollamaサーバーの自動起動に失敗: {}", error.message());
          });
        });
  }
  return {};
}

std::expected<void, std::string> set_auto_start(db::Database& database, platform::IAutostart& autostart,
                                                const SetAutoStartArgs& args) {
  auto guard = database.lock();
  // The flag is written before the desktop registration, and the lock is held through both steps.
  if (auto saved = services::save_setting(*guard, "auto_start", args.enabled ? "true" : "false"); !saved) {
    return saved;
  }
  if (auto registered = args.enabled ? autostart.enable() : autostart.disable(); !registered) return registered;
  core::logger(kLogTarget)->info("自動起動設定を変更: enabled={}", args.enabled);
  return {};
}

}  // namespace tamberly::commands
