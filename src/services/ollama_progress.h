// "ollama-progress": what the binary download and the model pull report to the web interface.
#pragma once

#include <cstdint>
#include <string>

#include "core/event_sink.h"

namespace tamberly::services {

// The phase texts: "binary", "extracting", "starting", "complete", "model".
struct OllamaProgress {
  std::string phase;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  double percentage = 0.0;  // 0 to 100; written as null when it is not finite
};

// {"phase", "downloaded", "total", "percentage"}.
nlohmann::json to_json(const OllamaProgress& progress);

// Emits "ollama-progress"; a failed delivery is ignored (the operation it reports goes on).
void emit_ollama_progress(core::IEventSink& events, const OllamaProgress& progress);

}  // namespace tamberly::services
