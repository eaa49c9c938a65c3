/*
 * Runs the Ollama start-up and answers status requests. The start-up reads the folder into flags.
 * The task then uses those flags to migrate an older executable, install a missing one or do
 * neither, before it starts the server and logs its version. A failed install ends the task before
 * the server is tried. The status reads the two model settings, then queries the manager in steps
 * that stop at the first missing piece.
 */
#include "services/ollama_startup.h"

#include <nlohmann/json.hpp>

#include "core/logging.h"
#include "models/settings.h"
#include "services/settings_service.h"

namespace tamberly::services {
namespace {

auto log() {
  return core::logger("tamberly");
}

// The stored JSON text of `key` when it is a JSON string, else `fallback`.
std::string model_setting(db::Connection& connection, std::string_view key, const std::string& fallback) {
  const auto stored = get_setting(connection, key);
  // A failed query and a missing row both give the fallback.
  if (!stored || !*stored) return fallback;
  // Parsing runs without exceptions, so stored text that is not JSON gives a discarded value and
  // therefore the fallback.
  const nlohmann::json value = nlohmann::json::parse(**stored, nullptr, false);
  return value.is_string() ? value.get<std::string>() : fallback;
}

}  // namespace

OllamaStartupFlags read_ollama_startup_flags(const std::filesystem::path& ollama_dir) {
  OllamaStartupFlags flags;
  // Legacy is set only when the current executable is absent, so an installed program with an old
  // file beside it is left alone.
  if (!is_binary_installed(ollama_dir) && has_legacy_ollama_executable(ollama_dir)) {
    flags.legacy = LegacyExecutable::Present;
  }
  flags.installed = is_binary_installed(ollama_dir) ? ServerInstalled::Yes : ServerInstalled::No;
  return flags;
}

void ollama_startup_task(OllamaManager& manager, core::IEventSink& events, OllamaStartupFlags flags) {
  if (flags.legacy == LegacyExecutable::Present) {
    log()->info("旧 Ollama バイナリを検出。最新バージョンへ自動マイグレーションを開始します");
    if (auto installed = manager.download_binary(events); !installed) {
      log()->warn("Ollama 自動マイグレーションに失敗: {}", installed.error().message());
      return;
    }
  } else if (flags.installed == ServerInstalled::No) {
    log()->info("Ollama バイナリ未インストール。自動ダウンロードを開始します");
    if (auto installed = manager.download_binary(events); !installed) {
      log()->warn("Ollama 自動ダウンロードに失敗: {}", installed.error().message());
      return;
    }
  }
  // Reached after either install path or neither; a start failure is only logged, and the version
  // query below still runs.
  if (auto started = manager.ensure_ollama_server(); !started) {
    log()->warn("アプリ起動時のOllamaサーバー自動起動に失敗: {}", started.error().message());
  }
  if (const auto version = external::get_ollama_version(manager.config().client)) {
    log()->info("Ollama server バージョン: {}", *version);
  } else {
    log()->warn("Ollama server バージョン取得不可（未起動または応答不能）");
  }
}

nlohmann::ordered_json to_json(const OllamaStatus& status) {
  nlohmann::ordered_json out;
  out["binaryInstalled"] = status.binary_installed;
  out["serverRunning"] = status.server_running;
  out["modelAvailable"] = status.model_available;
  out["currentModel"] = status.current_model;
  out["formattingModelAvailable"] = status.formatting_model_available;
  return out;
}

OllamaStatus ollama_get_status(db::Database& database, OllamaManager& manager) {
  const models::Settings defaults;
  OllamaStatus status;
  std::string formatting_model;
  {
    auto reader = database.read();
    status.current_model = model_setting(*reader, "offline_translation_model", defaults.offline_translation_model);
    formatting_model = model_setting(*reader, "offline_output_rules_model", defaults.offline_output_rules_model);
  }
  status.binary_installed = manager.is_installed();
  // Each early return leaves the later flags false: when nothing is installed the server is never
  // asked, and when it is not running no model is looked up. A failed model lookup also reads as
  // false.
  if (!status.binary_installed) return status;
  status.server_running = manager.is_server_running();
  if (!status.server_running) return status;
  const auto& client = manager.config().client;
  status.model_available = external::ollama_has_model(client, status.current_model).value_or(false);
  status.formatting_model_available = external::ollama_has_model(client, formatting_model).value_or(false);
  return status;
}

}  // namespace tamberly::services
