// Translation through a model of the local Ollama server (the offline branch of the dictation's
// translation). Part of the Ollama client: log target "tamberly::external::ollama_client".
//
// Two forms, chosen by the model name:
//  - "translategemma..." models get their own one-message prompt naming both languages with their
//    codes, and one attempt;
//  - every other model gets a translator chat (system messages, the input between the markers) and a
//    second attempt with a reminder when the first reply looks untranslated.
// Blocks its thread; keeps nothing between calls.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "external/ollama_client.h"

namespace tamberly::external {

// Attempts of the chat form (not retries).
inline constexpr int MAX_TRANSLATION_ATTEMPTS = 2;

inline constexpr std::string_view OFFLINE_TRANSLATOR_PROMPT =
    "You are a professional translator. Translate the user text from {} into {}. Preserve meaning, tone, and "
    "formatting. Respond with translated text only.";

inline constexpr std::string_view RETRY_REMINDER =
    "Important: Do not repeat the original text. Return only the translated result in the target language.";

// The two-letter code of an English language name that the translategemma prompt knows, or nothing.
std::optional<std::string_view> language_code_for_name(std::string_view name);

// The translategemma prompt: both languages with their codes, three line feeds, the raw text.
std::string build_translategemma_prompt(std::string_view source_name, std::string_view source_code,
                                        std::string_view target_name, std::string_view target_code,
                                        std::string_view text);

// Translates `text` (not wrapped) from `source_language` to `target_language` (English names, either
// possibly empty) with `model`. `extra_rules` are the user's translation rules (chat form only).
core::AppResult<std::string> ollama_translate(const OllamaClientConfig& config, std::string_view text,
                                              std::string_view source_language, std::string_view target_language,
                                              std::string_view model, const std::vector<std::string>& extra_rules,
                                              std::stop_token stop = {});

}  // namespace tamberly::external
