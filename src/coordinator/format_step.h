// The pipeline's format step over services::run_format_step: the language models it may call.
#pragma once

#include <utility>

#include "coordinator/pipeline_steps.h"
#include "services/language_model_access.h"

namespace tamberly::coordinator {

// Adapts the formatting service to IFormatStep, holding only the model access it was built with
// and nothing from earlier calls.
class FormatStep final : public IFormatStep {
 public:
  // Takes the access by value and moves it in, so a temporary is passed without a copy.
  explicit FormatStep(services::LanguageModelAccess access) : access_(std::move(access)) {}

  std::string run_format_step(std::string_view format_input, const std::optional<std::string>& context_category_id,
                              const models::Settings& settings, const std::vector<models::FormatCategory>& categories,
                              const std::vector<models::PromptRule>& rules,
                              const std::vector<models::UserDictionaryEntry>& dictionary,
                              const services::ApiKeys& keys) override;

 private:
  // Handed unchanged to every run_format_step call.
  services::LanguageModelAccess access_;
};

}  // namespace tamberly::coordinator
