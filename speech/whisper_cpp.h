// Whisper models in the ggml file format, run through whisper.cpp on the CPU.
//
//   auto engine = WhisperEngine::load(models_dir / "ggml-base.bin");
//   if (!engine) return engine.error();
//   auto result = engine->transcribe(samples, WhisperParams{.language = "ja"});
//
// Behind the SpeechEngine interface, transcribe_samples runs transcribe with the dictation's
// defaults and the call's language and prompt.
//
// One engine holds one whisper.cpp context (weights, vocabulary) and one decoding state, created
// once at load and kept between transcriptions. transcribe() is not reentrant: the owner hands the
// engine to one call at a time (whisper.cpp spreads a single run over its own worker threads). The
// engine may be created on one thread and used and destroyed on others.
#pragma once

#include "speech/engine_error.h"
#include "speech/speech_engine.h"
#include "speech/transcription.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct whisper_context;
struct whisper_state;

namespace tamberly::speech {

// Parameters of one transcription. The defaults are those of an offline dictation.
struct WhisperParams {
  std::optional<std::string> language;        // e.g. "ja"; absent: whisper.cpp detects the language
  std::optional<std::string> initial_prompt;  // text that primes the decoder
  float no_speech_thold = 0.2f;
  std::int32_t n_threads = 0;  // below 1: whisper.cpp's default
  bool translate = false;      // translate into English instead of transcribing
  bool print_special = false;  // whisper.cpp's own console output ...
  bool print_progress = false;
  bool print_realtime = false;
  bool print_timestamps = false;
  bool suppress_blank = true;  // suppress blank outputs at the start of sampling
  bool suppress_nst = true;    // suppress non-speech tokens
};

class WhisperEngine final : public SpeechEngine {
 public:
  // Opens a ggml Whisper model file. Errors: ModelNotFound (nothing at the path; whisper.cpp is
  // not called), Inference ("Failed to create a new whisper context." when whisper.cpp cannot load
  // the file or create its state; a path with a NUL byte or that is not UTF-8).
  static EngineResult<WhisperEngine> load(const std::filesystem::path& model_path);

  // Transcribes mono 16 kHz samples (-1.0 to 1.0) with beam search (3 beams). Returns one segment
  // per whisper.cpp segment; `segments` is present even when empty. A failed run leaves the engine
  // usable.
  EngineResult<TranscriptionResult> transcribe(std::span<const float> samples, const WhisperParams& params);

  // "Whisper", "whisper", every language whisper.cpp knows, 16000 Hz, offline.
  EngineInfo engine_info() const override;
  // transcribe with WhisperParams{} carrying the language and the prompt of `params`.
  EngineResult<TranscriptionResult> transcribe_samples(std::span<const float> samples,
                                                       const SpeechParams& params) override;

  WhisperEngine(WhisperEngine&&) noexcept = default;
  WhisperEngine& operator=(WhisperEngine&&) noexcept = default;
  WhisperEngine(const WhisperEngine&) = delete;
  WhisperEngine& operator=(const WhisperEngine&) = delete;
  ~WhisperEngine() override = default;

 private:
  struct ContextDeleter {
    void operator()(whisper_context* context) const;
  };
  struct StateDeleter {
    void operator()(whisper_state* state) const;
  };

  WhisperEngine(std::unique_ptr<whisper_context, ContextDeleter> context,
                std::unique_ptr<whisper_state, StateDeleter> state);

  // Declared in this order so the state is released before the context it belongs to.
  std::unique_ptr<whisper_context, ContextDeleter> context_;
  std::unique_ptr<whisper_state, StateDeleter> state_;
};

}  // namespace tamberly::speech
