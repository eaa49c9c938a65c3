// The translation step of a dictation: turns the cleaned transcript into the output language through
// the OpenAI chat endpoint, the Gemini API (models named "gemini-...") or the local Ollama server
// ("offline" mode). Log target "tamberly::coordinator"; the requests log under their clients' targets.
//
// A failed translation fails the dictation: the error is the display text of an AppError, ready for
// the notification. Blocks its thread (run it on the task pool); keeps nothing between calls.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "coordinator/pipeline_config.h"
#include "coordinator/pipeline_steps.h"
#include "services/language_model_access.h"
#include "services/ollama_server.h"

namespace tamberly::coordinator {

// The English name of a language code ("ja" -> "Japanese") as the prompts use it; the empty text for
// "" and "auto", and for an unknown code after a warning.
std::string language_name(std::string_view code);

// Translates `text` from `transcription_language` into the dictation's output language; reads the
// translation fields of `config`. `translation_prompts` is the JSON list of the user's extra
// translation rules (unreadable: none). An online model takes its key from `keys`.
std::expected<TranslationOutcome, std::string> translate_text(const services::LanguageModelAccess& access,
                                                              services::IOllamaServer& ollama_server,
                                                              std::string_view text, const PipelineConfig& config,
                                                              std::string_view transcription_language,
                                                              std::string_view translation_prompts,
                                                              const services::ApiKeys& keys);

// The pipeline's translation step over translate_text.
class TranslationStep final : public ITranslationStep {
 public:
  TranslationStep(services::LanguageModelAccess access, std::shared_ptr<services::IOllamaServer> ollama_server)
      : access_(std::move(access)), ollama_server_(std::move(ollama_server)) {}

  std::expected<TranslationOutcome, std::string> translate_text(std::string_view text, const PipelineConfig& config,
                                                                std::string_view transcription_language,
                                                                std::string_view translation_prompts,
                                                                const services::ApiKeys& keys) override;

 private:
  services::LanguageModelAccess access_;
  std::shared_ptr<services::IOllamaServer> ollama_server_;
};

}  // namespace tamberly::coordinator
