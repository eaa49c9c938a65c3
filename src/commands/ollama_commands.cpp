/*
 * Thin command bodies over OllamaManager. The download body installs the executable, reports
 * "starting", tries to start the server and reports "complete". Pull and cancel are passed
 * straight to the manager.
 */
#include "commands/ollama_commands.h"

#include "core/logging.h"
#include "services/ollama_progress.h"

namespace tamberly::commands {

core::AppResult<void> ollama_download_binary(services::OllamaManager& manager, core::IEventSink& events) {
  if (auto installed = manager.download_binary(events); !installed) return installed;
  services::emit_ollama_progress(events, {"starting", 0, 0, 0.0});
  // A failed start is logged and dropped, so a finished download still answers success and still
  // sends "complete".
  if (auto started = manager.ensure_ollama_server(); !started) {
    core::logger("tamberly::commands::ollama_commands")
        ->warn("ダウンロード後のOllamaサーバー自動起動に失敗: {}", started.error().message());
  }
  services::emit_ollama_progress(events, {"complete", 0, 0, 100.0});
  return {};
}

core::AppResult<void> ollama_pull_model(services::OllamaManager& manager, core::IEventSink& events,
                                        std::string_view model_name) {
  return manager.pull_model(events, model_name);
}

void ollama_cancel_operation(services::OllamaManager& manager) {
  manager.cancel_operation();
}

}  // namespace tamberly::commands
