/*
 * Turns an Ollama progress record into the JSON object of the "ollama-progress" event and emits
 * it; a failed send is logged at debug level and never interrupts the download or pull it reports.
 */
#include "services/ollama_progress.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/logging.h"

namespace tamberly::services {

nlohmann::json to_json(const OllamaProgress& progress) {
  nlohmann::json out;
  out["phase"] = progress.phase;
  out["downloaded"] = progress.downloaded;
  out["total"] = progress.total;
  // A NaN or infinite percentage is written as JSON null instead of a number.
  out["percentage"] = std::isfinite(progress.percentage) ? nlohmann::json(progress.percentage) : nullptr;
  return out;
}

void emit_ollama_progress(core::IEventSink& events, const OllamaProgress& progress) {
  try {
    events.emit("ollama-progress", to_json(progress));
  } catch (const std::exception& error) {
    core::logger("tamberly::services::ollama_manager")->debug("ollama-progress を送れません: {}", error.what());
  }
}

}  // namespace tamberly::services
