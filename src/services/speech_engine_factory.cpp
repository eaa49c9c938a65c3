/*
 * Maps each EngineType to its engine's static load and returns the result as a
 * std::unique_ptr<SpeechEngine>. A load error passes through unchanged, and a type outside the
 * three cases fails with a Config error that names its number.
 */
#include "services/speech_engine_factory.h"

#include "speech/onnx/parakeet.h"
#include "speech/onnx/sense_voice.h"
#include "speech/whisper_cpp.h"

#include <fmt/format.h>

namespace tamberly::services {
namespace {

// Accepts both shapes a loader may return: a smart pointer (anything with get()) is converted
// directly, while an engine held by value is moved into a new heap object.
template <typename Engine>
speech::EngineResult<std::unique_ptr<speech::SpeechEngine>> owned(speech::EngineResult<Engine> loaded) {
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if constexpr (requires { loaded->get(); }) {
    return std::unique_ptr<speech::SpeechEngine>(std::move(*loaded));
  } else {
    return std::make_unique<Engine>(std::move(*loaded));
  }
}

}  // namespace

speech::EngineResult<std::unique_ptr<speech::SpeechEngine>> load_speech_engine(
    models::EngineType engine_type, const std::filesystem::path& model_path) {
  switch (engine_type) {
    case models::EngineType::Whisper: return owned(speech::WhisperEngine::load(model_path));
    case models::EngineType::SenseVoice: return owned(speech::onnx::SenseVoiceEngine::load(model_path));
    case models::EngineType::Parakeet: return owned(speech::onnx::ParakeetEngine::load(model_path));
  }
  // Reached only for a value outside the enumerators, e.g. an integer cast to EngineType.
  return std::unexpected(
      speech::EngineError::Config(fmt::format("no engine for engine type {}", static_cast<int>(engine_type))));
}

}  // namespace tamberly::services
