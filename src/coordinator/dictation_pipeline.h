// The transcription pipeline of the program: turns one recording into the texts of one dictation.
//
//   1. takes the settings, format categories, rules, dictionary and keys the dictation read before
//      its stop (DictationInputs): it reads neither the database nor the keyring;
//   2. finds the format category the start of the recording chose and applies its overrides
//      (PipelineConfig);
//   3. builds the vocabulary hint from the user dictionary and, for the newer OpenAI models, the
//      transcription instructions;
//   4. transcribes offline ("offline" mode, exactly) or online (any other mode);
//   5. cleans the transcript (hallucination filter for offline transcriptions, user dictionary);
//   6. translates it (a failure ends the dictation) and formats it (never fails).
// It emits no events, writes no history and touches no clipboard: the processing task does that.
// Log target "tamberly::coordinator".
#pragma once

#include "coordinator/pipeline_steps.h"
#include "coordinator/transcription_pipeline.h"
#include "external/openai_client.h"
#include "services/hallucination_filter.h"
#include "services/offline_transcription.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamberly::coordinator {

// Everything the pipeline reaches outside itself. Shared, read-only during a run.
struct PipelineServices {
  external::OpenAiConfig openai;
  std::filesystem::path models_dir;  // where downloaded offline models live
  std::shared_ptr<services::IOfflineTranscriptionEngine> offline_engine;
  // Finds the hallucination phrase file (core::resolve_resource in the program).
  services::ResourceResolver resolve_resource;
  std::shared_ptr<ITranslationStep> translation;
  std::shared_ptr<IFormatStep> format;

  // Says which service is missing or which setting is invalid.
  std::expected<void, std::string> validate() const;
};

// One run over `samples` (16 kHz mono). Blocking; runs share nothing, so they may overlap. The error
// is the display text of an AppError or one of the offline branch's own texts.
std::expected<PipelineResult, std::string> run_transcription_pipeline(const PipelineServices& services,
                                                                      std::vector<float> samples,
                                                                      const DictationInputs& inputs,
                                                                      std::uint64_t duration_ms);

class DictationPipeline final : public ITranscriptionPipeline {
 public:
  // Fails when a service is missing.
  static std::expected<std::shared_ptr<DictationPipeline>, std::string> create(PipelineServices services);

  std::expected<PipelineResult, std::string> run(std::vector<float> samples, const DictationInputs& inputs,
                                                 std::uint64_t duration_ms) override;
  // Online transcription: opens the connection to the transcription service (no key is sent).
  void prepare(const DictationInputs& inputs) override;

 private:
  explicit DictationPipeline(PipelineServices services) : services_(std::move(services)) {}

  PipelineServices services_;
};

}  // namespace tamberly::coordinator
