// The pipeline's format step over services::run_format_step: the language models it may call and the
// database it reads the user dictionary from.
#pragma once

#include <memory>

#include "coordinator/pipeline_steps.h"
#include "db/database.h"
#include "services/language_model_access.h"

namespace tamberly::coordinator {

class FormatStep final : public IFormatStep {
 public:
  FormatStep(services::LanguageModelAccess access, std::shared_ptr<db::Database> database)
      : access_(std::move(access)), database_(std::move(database)) {}

  std::string run_format_step(std::string_view format_input, const std::optional<std::string>& context_category_id,
                              const models::Settings& settings, const std::vector<models::FormatCategory>& categories,
                              const std::vector<models::PromptRule>& rules) override;

 private:
  services::LanguageModelAccess access_;
  std::shared_ptr<db::Database> database_;
};

}  // namespace tamberly::coordinator
