// What the offline engine costs on top of whisper.cpp: the same WAV transcribed with the same
// model and the same decoding parameters, once through OfflineTranscriptionEngine and once through
// whisper_full called directly. Both are warm (model loaded, one transcription done) before any
// call is timed, as for every dictation after the first.
//
// The generated model has random weights, so how much decoding a call does (the temperature
// fallback's extra passes, the tokens until the end) depends on the decoder's random state and on
// the text the previous call left as context, both kept between calls. "OursOverRaw" therefore
// gives both sides the same history: fresh, warmed the same way, then called in pairs (the order
// alternating, so neither side always runs first on a cooler cache), so call k of one does the very
// work of call k of the other. It checks that per pair (the two texts must be equal) and reports
// the ratio of the summed times (ours / raw; 1.00 means no overhead) with the pairs that matched.
//
//   build/bench/offline_engine_bench [model.bin [speech-16k-mono.wav]]
//
// Without arguments it uses the generated test model and the speech WAV the build made.
#include "services/offline_engine.h"
#include "speech/wav_input.h"

#include <benchmark/benchmark.h>
#include <whisper.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tamberly;

std::filesystem::path g_model_path = TAMBERLY_BENCH_WHISPER_MODEL;
std::filesystem::path g_wav_path = TAMBERLY_BENCH_SPEECH_WAV;
std::vector<float> g_samples;

// whisper.cpp with exactly the context and decoding parameters our engine uses for a dictation.
class RawWhisper {
 public:
  RawWhisper() {
    whisper_context_params context_params = whisper_context_default_params();
    context_params.use_gpu = true;
    context_params.flash_attn = true;
    context_params.dtw_token_timestamps = false;
    context_ = whisper_init_from_file_with_params(g_model_path.c_str(), context_params);
  }
  ~RawWhisper() { whisper_free(context_); }
  RawWhisper(const RawWhisper&) = delete;
  RawWhisper& operator=(const RawWhisper&) = delete;

  bool ok() const { return context_ != nullptr; }

  // The text, or nothing when whisper_full failed.
  std::optional<std::string> transcribe() {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
    params.beam_search.beam_size = 3;
    params.beam_search.patience = -1.0f;
    params.language = "en";
    params.initial_prompt = nullptr;
    params.translate = false;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.suppress_blank = true;
    params.suppress_nst = true;
    params.no_speech_thold = 0.2f;
    if (whisper_full(context_, params, g_samples.data(), static_cast<int>(g_samples.size())) != 0) return std::nullopt;
    std::string text;
    for (int i = 0; i < whisper_full_n_segments(context_); ++i) text += whisper_full_get_segment_text(context_, i);
    benchmark::DoNotOptimize(text.data());
    return text;
  }

 private:
  whisper_context* context_ = nullptr;
};

class Ours {
 public:
  Ours() : engine_(services::OfflineEngineOptions{.watcher = services::IdleWatcher::None}) {}
  // The text, or nothing when the engine failed.
  std::optional<std::string> transcribe() {
    auto text = engine_.run_offline_transcription(services::OfflineTranscriptionRequest{
        .model_id = "bench",
        .engine_type = models::EngineType::Whisper,
        .model_path = g_model_path,
        .samples = g_samples,
        .language = "en",
        .initial_prompt = std::nullopt,
    });
    if (!text) return std::nullopt;
    benchmark::DoNotOptimize(text->data());
    return *text;
  }

 private:
  services::OfflineTranscriptionEngine engine_;
};

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

void Raw(benchmark::State& state) {
  RawWhisper raw;
  if (!raw.ok()) return state.SkipWithError("whisper.cpp could not load the model");
  if (!raw.transcribe()) return state.SkipWithError("whisper_full failed");  // warm-up, untimed
  for (auto _ : state) {
    if (!raw.transcribe()) return state.SkipWithError("whisper_full failed");
  }
}
BENCHMARK(Raw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void OfflineEngine(benchmark::State& state) {
  Ours ours;
  if (!ours.transcribe()) return state.SkipWithError("the offline engine failed");  // loads the model, untimed
  for (auto _ : state) {
    if (!ours.transcribe()) return state.SkipWithError("the offline engine failed");
  }
}
BENCHMARK(OfflineEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void OursOverRaw(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  RawWhisper raw;
  Ours ours;
  // The same warm-up on both sides: the model loaded and one transcription done, so both decoders
  // go on from the same random state and the same previous text.
  if (!raw.ok() || !raw.transcribe() || !ours.transcribe()) return state.SkipWithError("a model could not be loaded");
  Clock::duration raw_time{};
  Clock::duration ours_time{};
  int pairs = 0;
  int same_work = 0;
  for (auto _ : state) {
    const bool raw_first = pairs % 2 == 0;
    std::optional<std::string> raw_text;
    std::optional<std::string> ours_text;
    for (int turn = 0; turn < 2; ++turn) {
      const bool raw_turn = (turn == 0) == raw_first;
      const auto start = Clock::now();
      if (raw_turn) {
        raw_text = raw.transcribe();
        raw_time += Clock::now() - start;
      } else {
        ours_text = ours.transcribe();
        ours_time += Clock::now() - start;
      }
    }
    if (!raw_text) return state.SkipWithError("whisper_full failed");
    if (!ours_text) return state.SkipWithError("the offline engine failed");
    ++pairs;
    // Equal texts from equal states: the two decoded the same tokens with the same fallbacks.
    if (trimmed(*raw_text) == trimmed(*ours_text)) ++same_work;
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["raw_ms"] = std::chrono::duration<double, std::milli>(raw_time).count() / iterations;
  state.counters["ours_ms"] = std::chrono::duration<double, std::milli>(ours_time).count() / iterations;
  state.counters["ours_over_raw"] =
      std::chrono::duration<double>(ours_time).count() / std::chrono::duration<double>(raw_time).count();
  state.counters["same_work_pairs"] = same_work;
  state.counters["pairs"] = pairs;
}
BENCHMARK(OursOverRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // whisper.cpp's own diagnostics would bury the figures (the engine routes them into its log).
  whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  if (argc > 1) g_model_path = argv[1];
  if (argc > 2) g_wav_path = argv[2];
  auto samples = speech::read_wav_samples(g_wav_path);
  if (!samples) {
    std::fprintf(stderr, "cannot read %s: %s\n", g_wav_path.c_str(), samples.error().message().c_str());
    return EXIT_FAILURE;
  }
  g_samples = std::move(*samples);
  std::printf("model %s, audio %s (%.2f s)\n", g_model_path.c_str(), g_wav_path.c_str(),
              static_cast<double>(g_samples.size()) / 16000.0);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
