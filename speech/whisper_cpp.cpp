/*
 * Loads a ggml Whisper model into a whisper.cpp context and its one decoding state, then runs each
 * transcription through that state with beam search. build_whisper_result turns whisper.cpp's
 * segments into a TranscriptionResult. Before whisper.cpp is touched, load validates the path
 * (existence, UTF-8, no NUL byte) and installs a process-wide log hook, so the loading diagnostics
 * already go to the package log. Every run reuses the same state, and the segment texts read back
 * from it are copied before transcribe returns.
 */
#include "speech/whisper_cpp.h"

#include "core/logging.h"
#include "core/unicode.h"
#include "speech/whisper_result.h"

#include <fmt/format.h>
#include <whisper.h>

#include <climits>
#include <mutex>
#include <string_view>
#include <vector>

namespace tamberly::speech {
namespace {

constexpr const char* kLogTarget = "tamberly::speech::whisper_cpp";
constexpr int kBeamSize = 3;
constexpr float kBeamPatience = -1.0f;
constexpr std::size_t kDtwMemSizeBytes = 128 * 1024 * 1024;
constexpr const char* kContextError = "Failed to create a new whisper context.";

// whisper.cpp and ggml write their diagnostics to stderr unless told otherwise; route them into
// our log (below info level: a model load alone produces dozens of lines).
void route_whisper_logs() {
  // call_once installs the hook a single time however many engines load, possibly on different
  // threads.
  static std::once_flag once;
  std::call_once(once, [] {
    whisper_log_set(
        [](ggml_log_level level, const char* text, void*) {
          if (text == nullptr) return;
          std::string_view line(text);
          while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
          if (line.empty()) return;
          // The logger is fetched on the first message, not at each call.
          static const auto log = core::logger(kLogTarget);
          // Each whisper.cpp level is logged one step lower: errors as warnings, warnings as info,
          // everything else as debug.
          switch (level) {
            case GGML_LOG_LEVEL_ERROR: log->warn("whisper.cpp: {}", line); break;
            case GGML_LOG_LEVEL_WARN: log->info("whisper.cpp: {}", line); break;
            default: log->debug("whisper.cpp: {}", line); break;
          }
        },
        nullptr);
  });
}

EngineError null_byte_error(std::size_t index) {
  return EngineError::Inference(fmt::format("A null byte was detected in a user-provided string. Index: {}", index));
}

// A C string for whisper.cpp, refused when the text holds a NUL byte (it would be cut short there).
EngineResult<const char*> c_string(const std::string& text) {
  // The pointer borrows the string's buffer, so the caller's string must outlive the whisper.cpp
  // call. In transcribe it is a member of params, held for the whole run, and the temporary
  // WhisperParams in transcribe_samples lives until transcribe returns.
  if (const auto nul = text.find('\0'); nul != std::string::npos) return std::unexpected(null_byte_error(nul));
  return text.c_str();
}

std::string full_error_text(int code) {
  // Codes other than the three listed fall back to the generic text carrying the number; for
  // example, 3 gives "... Error code: 3".
  switch (code) {
    case -1: return "Failed to calculate the spectrogram for some reason.";
    case 7: return "Failed to run the encoder.";
    case 8: return "Failed to run the decoder.";
    default: return fmt::format("Generic whisper error. Varies depending on the function. Error code: {}", code);
  }
}

}  // namespace

void WhisperEngine::ContextDeleter::operator()(whisper_context* context) const {
  whisper_free(context);
}

void WhisperEngine::StateDeleter::operator()(whisper_state* state) const {
  whisper_free_state(state);
}

WhisperEngine::WhisperEngine(std::unique_ptr<whisper_context, ContextDeleter> context,
                             std::unique_ptr<whisper_state, StateDeleter> state)
    : context_(std::move(context)), state_(std::move(state)) {}

EngineResult<WhisperEngine> WhisperEngine::load(const std::filesystem::path& model_path) {
  std::error_code ignored;
  // exists with an error_code returns false on a filesystem error too, so an unreadable location
  // also counts as ModelNotFound.
  if (!std::filesystem::exists(model_path, ignored)) {
    return std::unexpected(EngineError::ModelNotFound(model_path.string()));
  }
  const std::string path_text = model_path.string();
  if (const auto error = core::find_utf8_error(path_text)) {
    return std::unexpected(EngineError::Inference(
        fmt::format("The model path is not valid UTF-8 (invalid byte at index {}).", error->valid_up_to)));
  }
  const auto path_c = c_string(path_text);
  if (!path_c) return std::unexpected(path_c.error());

  route_whisper_logs();

  whisper_context_params context_params = whisper_context_default_params();
  context_params.use_gpu = true;  // a CPU-only build has no GPU backend to pick
  context_params.flash_attn = true;
  context_params.gpu_device = 0;
  context_params.dtw_token_timestamps = false;
  context_params.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  context_params.dtw_n_top = -1;
  context_params.dtw_aheads = whisper_aheads{.n_heads = 0, .heads = nullptr};
  context_params.dtw_mem_size = kDtwMemSizeBytes;

  std::unique_ptr<whisper_context, ContextDeleter> context(
      whisper_init_from_file_with_params_no_state(*path_c, context_params));
  if (!context) return std::unexpected(EngineError::Inference(kContextError));
  // The context is loaded without a state and the state is made separately; if the state fails,
  // the context unique_ptr frees the already loaded model on return.
  std::unique_ptr<whisper_state, StateDeleter> state(whisper_init_state(context.get()));
  if (!state) return std::unexpected(EngineError::Inference(kContextError));
  return WhisperEngine(std::move(context), std::move(state));
}

EngineResult<TranscriptionResult> WhisperEngine::transcribe(std::span<const float> samples,
                                                            const WhisperParams& params) {
  whisper_full_params full = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
  full.beam_search.beam_size = kBeamSize;
  full.beam_search.patience = kBeamPatience;

  // No language at all (not "en", whisper.cpp's default) makes whisper.cpp detect it.
  full.language = nullptr;
  // Text parameters are checked for NUL bytes before the sample checks below, so a bad language is
  // reported even for an empty buffer.
  if (params.language) {
    const auto language = c_string(*params.language);
    if (!language) return std::unexpected(language.error());
    full.language = *language;
  }
  full.initial_prompt = nullptr;
  if (params.initial_prompt) {
    const auto prompt = c_string(*params.initial_prompt);
    if (!prompt) return std::unexpected(prompt.error());
    full.initial_prompt = *prompt;
  }
  // Zero or a negative count keeps the thread count from whisper_full_default_params.
  if (params.n_threads > 0) full.n_threads = params.n_threads;
  full.translate = params.translate;
  full.print_special = params.print_special;
  full.print_progress = params.print_progress;
  full.print_realtime = params.print_realtime;
  full.print_timestamps = params.print_timestamps;
  full.suppress_blank = params.suppress_blank;
  full.suppress_nst = params.suppress_nst;
  full.no_speech_thold = params.no_speech_thold;

  if (samples.empty()) return std::unexpected(EngineError::Inference("Input sample buffer was empty."));
  // whisper.cpp takes the sample count as an int, so longer buffers are refused instead of cast
  // into a wrong count.
  if (samples.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(EngineError::Inference("Input sample buffer is too long for whisper.cpp."));
  }

  const int code =
      whisper_full_with_state(context_.get(), state_.get(), full, samples.data(), static_cast<int>(samples.size()));
  if (code != 0) return std::unexpected(EngineError::Inference(full_error_text(code)));

  const int count = whisper_full_n_segments_from_state(state_.get());
  std::vector<RawWhisperSegment> raw;
  // A negative count would become a huge size_t, so it is clamped to zero before reserving.
  raw.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    // The texts point into whisper.cpp's memory for state_; build_whisper_result copies them into
    // std::string, so the result does not depend on that memory.
    raw.push_back(RawWhisperSegment{
        .text = whisper_full_get_segment_text_from_state(state_.get(), i),
        .t0 = whisper_full_get_segment_t0_from_state(state_.get(), i),
        .t1 = whisper_full_get_segment_t1_from_state(state_.get(), i),
    });
  }
  return build_whisper_result(raw);
}

EngineInfo WhisperEngine::engine_info() const {
  EngineInfo info{.name = "Whisper", .id = "whisper", .languages = {}, .sample_rate = 16000, .runs_offline = true};
  // Ids run from 0 to whisper_lang_max_id inclusive; ids without a code are skipped.
  for (int id = 0; id <= whisper_lang_max_id(); ++id) {
    if (const char* code = whisper_lang_str(id)) info.languages.emplace_back(code);
  }
  return info;
}

EngineResult<TranscriptionResult> WhisperEngine::transcribe_samples(std::span<const float> samples,
                                                                    const SpeechParams& params) {
  return transcribe(samples, WhisperParams{.language = params.language, .initial_prompt = params.initial_prompt});
}

}  // namespace tamberly::speech
