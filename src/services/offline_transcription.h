// What dictation needs of offline speech recognition: one blocking call that transcribes a recording
// with a downloaded catalog model. The shared engine behind it loads one model at a time and
// serialises its own use; the model lookups (path, engine type, presence) are the catalog's
// (services/model_catalog.h).
#pragma once

#include "core/app_error.h"
#include "models/model.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamberly::services {

struct OfflineTranscriptionRequest {
  std::string model_id;  // a catalog id
  models::EngineType engine_type = models::EngineType::Whisper;
  std::filesystem::path model_path;  // the model's file or directory in the models folder
  std::vector<float> samples;        // 16 kHz mono
  std::string language;              // the transcription language code ("ja", "en", "auto", ...)
  // The vocabulary hint: the user dictionary's display forms. Nothing: no hint at all.
  std::optional<std::string> initial_prompt;
};

class IOfflineTranscriptionEngine {
 public:
  virtual ~IOfflineTranscriptionEngine() = default;

  // Loads the requested model when another one or none is loaded, transcribes the samples and
  // returns the text. Blocking (model load and inference): run it on the blocking pool. Thread-safe;
  // concurrent calls wait for each other. Fails with the load or transcription error; a failure
  // inside the engine unloads the model and is returned as an error, never thrown.
  virtual core::AppResult<std::string> run_offline_transcription(OfflineTranscriptionRequest request) = 0;
};

}  // namespace tamberly::services
