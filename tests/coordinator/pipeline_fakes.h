// Stand-ins for the pipeline's neighbours that cannot run here: the offline engine (no speech model
// weights) and the language-model steps (their own tests cover them against fake servers).
#pragma once

#include "coordinator/pipeline_steps.h"
#include "services/offline_transcription.h"

#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tamberly::coordinator::testing {

// Requests are recorded under a mutex so that calls from several threads do not race on the
// vector. answer runs while the lock is held and receives the stored copy, so an answer that
// called run_offline_transcription again would try to re-lock the same std::mutex.
class FakeOfflineEngine final : public services::IOfflineTranscriptionEngine {
 public:
  // What the next calls answer (or throw).
  std::function<core::AppResult<std::string>(const services::OfflineTranscriptionRequest&)> answer =
      [](const services::OfflineTranscriptionRequest&) { return core::AppResult<std::string>("offline text"); };

  core::AppResult<std::string> run_offline_transcription(services::OfflineTranscriptionRequest request) override {
    std::lock_guard lock(mutex_);
    requests.push_back(request);
    return answer(requests.back());
  }

  std::vector<services::OfflineTranscriptionRequest> requests;

 private:
  std::mutex mutex_;
};

// Each call is kept as owned copies, since the string_views are only valid during the call. The
// API keys are ignored. The call always returns result, which by default is a successful empty
// TranslationOutcome; an unexpected string makes the step fail.
class FakeTranslationStep final : public ITranslationStep {
 public:
  struct Call {
    std::string text;
    PipelineConfig config;
    std::string transcription_language;
    std::string translation_prompts;
  };

  std::expected<TranslationOutcome, std::string> result = TranslationOutcome{};
  std::vector<Call> calls;

  std::expected<TranslationOutcome, std::string> translate_text(std::string_view text, const PipelineConfig& config,
                                                                std::string_view transcription_language,
                                                                std::string_view translation_prompts,
                                                                const services::ApiKeys&) override {
    calls.push_back({std::string(text), config, std::string(transcription_language), std::string(translation_prompts)});
    return result;
  }
};

// Returns prefix followed by the input, so a test can tell formatted output from raw text.
// Categories and rules are recorded only as counts, and the settings, dictionary and keys are
// ignored.
class FakeFormatStep final : public IFormatStep {
 public:
  struct Call {
    std::string input;
    std::optional<std::string> context_category_id;
    std::size_t categories = 0;
    std::size_t rules = 0;
  };

  // Answers the input with this prefix.
  std::string prefix = "formatted:";
  std::vector<Call> calls;

  std::string run_format_step(std::string_view format_input, const std::optional<std::string>& context_category_id,
                              const models::Settings&, const std::vector<models::FormatCategory>& categories,
                              const std::vector<models::PromptRule>& rules,
                              const std::vector<models::UserDictionaryEntry>&, const services::ApiKeys&) override {
    calls.push_back({std::string(format_input), context_category_id, categories.size(), rules.size()});
    return prefix + std::string(format_input);
  }
};

}  // namespace tamberly::coordinator::testing
