// The interface every speech engine implements (Whisper, SenseVoice, Parakeet), so the offline
// engine holds and runs any of them the same way. Which class opens a model is decided by the
// model's engine type in one factory (services/speech_engine_factory.h).
//
// An engine serves one call at a time: the transcription operations may update its inference
// state, so the owner hands it to one caller at a time. It may be created on one thread and used
// and destroyed on another. Destroying an engine releases its model.
#pragma once

#include "speech/engine_error.h"
#include "speech/transcription.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamberly::speech {

// A constant description of an engine type.
struct EngineInfo {
  std::string name;                    // display name, e.g. "SenseVoice"
  std::string id;                      // machine id, equal to the engine type's JSON name
  std::vector<std::string> languages;  // language codes the engine supports
  std::uint32_t sample_rate = 16000;   // Hz the engine expects
  bool runs_offline = true;            // runs entirely on this machine

  friend bool operator==(const EngineInfo&, const EngineInfo&) = default;
};

// Parameters of one transcription call.
struct SpeechParams {
  std::optional<std::string> language;        // e.g. "ja"; absent lets the engine decide
  std::optional<std::string> initial_prompt;  // text that primes the decoder; engines without one ignore it
};

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;

  virtual EngineInfo engine_info() const = 0;

  // `samples`: mono 32-bit floats at 16000 Hz, nominally -1.0 to 1.0.
  virtual EngineResult<TranscriptionResult> transcribe_samples(std::span<const float> samples,
                                                               const SpeechParams& params) = 0;

  // Reads a 16 kHz mono 16-bit WAV file (read_wav_samples) and transcribes it. A read error is
  // returned unchanged and the model is not run.
  EngineResult<TranscriptionResult> transcribe_file(const std::filesystem::path& path, const SpeechParams& params);
};

}  // namespace tamberly::speech
