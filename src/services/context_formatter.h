// The format step, the dictation's last step: a language model rewrites the text by the user's prompt
// rules, the format prompt of the category chosen for the application in front, and the user
// dictionary (as a vocabulary rule). It never fails the dictation: whenever formatting does not apply,
// is impossible or fails, the text stays as it was, and the log says why.
//
//  - run_format_step: decides whether to format at all and with which model (log target
//    "tamberly::coordinator"), then calls format_text;
//  - format_text: builds the rules and asks the online model (OpenAI, or Gemini for "gemini-" models)
//    or the local Ollama server (log target "tamberly::services::context_formatter").
//
// Blocks its thread (run it on the task pool); keeps nothing between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/dictionary.h"
#include "models/format_category.h"
#include "models/rules.h"
#include "models/settings.h"
#include "services/language_model_access.h"

namespace tamberly::services {

struct FormatResult {
  std::string text;
  std::optional<std::string> category_id;  // the matched category's id
};

// The first category whose id equals `category_id` exactly; nullptr for an empty id or no match.
const models::FormatCategory* find_format_category(std::string_view category_id,
                                                   const std::vector<models::FormatCategory>& categories);

// The rule lines one format call sends: the dictionary hint (when the dictionary is not empty), every
// prompt rule's content as stored, then each non-blank line of the category's format prompt, trimmed.
std::vector<std::string> build_format_rules(const models::FormatCategory* category,
                                            const std::vector<models::PromptRule>& rules,
                                            const std::vector<models::UserDictionaryEntry>& dictionary);

// Formats `input` through the offline branch when `mode` is exactly "offline", else online. The
// category is the one of `categories` whose id is `category_id`; `model` is the model of the branch;
// the online branch takes its key from `keys`.
FormatResult format_text(const LanguageModelAccess& access, const ApiKeys& keys, std::string_view input,
                         std::string_view category_id, const std::vector<models::FormatCategory>& categories,
                         const std::vector<models::PromptRule>& rules, std::string_view model,
                         const std::vector<models::UserDictionaryEntry>& dictionary, std::string_view mode);
FormatResult format_online(const LanguageModelAccess& access, const ApiKeys& keys, std::string_view input,
                           std::string_view category_id, const std::vector<models::FormatCategory>& categories,
                           const std::vector<models::PromptRule>& rules, std::string_view model,
                           const std::vector<models::UserDictionaryEntry>& dictionary);
FormatResult format_offline(const LanguageModelAccess& access, std::string_view input, std::string_view category_id,
                            const std::vector<models::FormatCategory>& categories,
                            const std::vector<models::PromptRule>& rules, std::string_view model,
                            const std::vector<models::UserDictionaryEntry>& dictionary);

// The format step of one dictation; answers the output text. `context_category_id` is the category id
// of the recording's context (possibly empty), or nothing when the recording has no context. The
// settings, categories, rules, dictionary and keys are the ones the dictation read before its stop.
std::string run_format_step(const LanguageModelAccess& access, const ApiKeys& keys, std::string_view format_input,
                            const std::optional<std::string>& context_category_id, const models::Settings& settings,
                            const std::vector<models::FormatCategory>& categories,
                            const std::vector<models::PromptRule>& rules,
                            const std::vector<models::UserDictionaryEntry>& dictionary);

}  // namespace tamberly::services
