// The one place that decides which speech engine opens a model: the catalog's engine type picks
// the class, and every engine comes back behind the SpeechEngine interface.
#pragma once

#include "models/model.h"
#include "speech/engine_error.h"
#include "speech/speech_engine.h"

#include <filesystem>
#include <memory>

namespace tamberly::services {

// Opens the model at `model_path` (a file or a directory, as the catalog says) with the engine of
// `engine_type`: Whisper (a ggml file), SenseVoice or Parakeet (a model folder). Blocking: reads
// the whole model. Fails with the engine's load error.
speech::EngineResult<std::unique_ptr<speech::SpeechEngine>> load_speech_engine(models::EngineType engine_type,
                                                                               const std::filesystem::path& model_path);

}  // namespace tamberly::services
