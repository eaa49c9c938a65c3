/*
 * Implements the format step by handing the input, the dictation's settings, categories, rules,
 * dictionary and keys straight to the formatting service, together with the model access the step
 * was built with.
 */
#include "coordinator/format_step.h"

#include "services/context_formatter.h"

namespace tamberly::coordinator {

std::string FormatStep::run_format_step(std::string_view format_input,
                                        const std::optional<std::string>& context_category_id,
                                        const models::Settings& settings,
                                        const std::vector<models::FormatCategory>& categories,
                                        const std::vector<models::PromptRule>& rules,
                                        const std::vector<models::UserDictionaryEntry>& dictionary,
                                        const services::ApiKeys& keys) {
  // The service takes the access and the keys first and the input after them, an order unlike this
  // method's parameters.
  return services::run_format_step(access_, keys, format_input, context_category_id, settings, categories, rules,
                                   dictionary);
}

}  // namespace tamberly::coordinator
