/*
 * Reads the WAV file into samples and hands them to the engine's own transcribe_samples, so every
 * engine gets file input from one place.
 */
#include "speech/speech_engine.h"

#include "speech/wav_input.h"

namespace tamberly::speech {

EngineResult<TranscriptionResult> SpeechEngine::transcribe_file(const std::filesystem::path& path,
                                                                const SpeechParams& params) {
  auto samples = read_wav_samples(path);
  if (!samples) return std::unexpected(std::move(samples.error()));
  return transcribe_samples(*samples, params);
}

}  // namespace tamberly::speech
