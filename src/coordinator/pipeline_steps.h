// The two language-model steps at the end of the pipeline, behind interfaces: the translation of
// the cleaned transcript and the formatting of the result for the application in front. Both block
// their thread (network calls) and keep nothing between calls.
#pragma once

#include "coordinator/pipeline_config.h"
#include "models/dictionary.h"
#include "models/format_category.h"
#include "models/rules.h"
#include "models/settings.h"
#include "services/language_model_access.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::coordinator {

// Both members absent: nothing was translated. Both present: the translation and its language.
struct TranslationOutcome {
  std::optional<std::string> translated_text;
  std::optional<std::string> output_language;

  friend bool operator==(const TranslationOutcome&, const TranslationOutcome&) = default;
};

class ITranslationStep {
 public:
  virtual ~ITranslationStep() = default;

  // Translates `text` from `transcription_language` into `config.output_language` when
  // `config.translation_enabled` asks for it. `translation_prompts` is the setting of the same name
  // (JSON list text of the user's extra rules); `keys` the dictation's API keys. Fails with the
  // display text of an AppError, which ends the dictation.
  virtual std::expected<TranslationOutcome, std::string> translate_text(std::string_view text,
                                                                        const PipelineConfig& config,
                                                                        std::string_view transcription_language,
                                                                        std::string_view translation_prompts,
                                                                        const services::ApiKeys& keys) = 0;
};

class IFormatStep {
 public:
  virtual ~IFormatStep() = default;

  // The output text: `format_input` rewritten by the rules, the format prompt of the category that
  // `context_category_id` names in `categories` and the user dictionary. `context_category_id` is
  // nothing when the recording has no context. Everything else is what the dictation read before
  // its stop. Never fails: when formatting does not apply or fails, the answer is `format_input`.
  virtual std::string run_format_step(std::string_view format_input,
                                      const std::optional<std::string>& context_category_id,
                                      const models::Settings& settings,
                                      const std::vector<models::FormatCategory>& categories,
                                      const std::vector<models::PromptRule>& rules,
                                      const std::vector<models::UserDictionaryEntry>& dictionary,
                                      const services::ApiKeys& keys) = 0;
};

}  // namespace tamberly::coordinator
