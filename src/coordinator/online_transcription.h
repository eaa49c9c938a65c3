// The online branch of the transcription: the recording as a WAV upload to the OpenAI transcription
// endpoint with the user's own key, and the instructions that the newer OpenAI transcription models
// accept in place of a later formatting pass.
#pragma once

#include "core/app_error.h"
#include "external/openai_client.h"
#include "models/format_category.h"
#include "models/rules.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::coordinator {

// Instructions for "gpt-4o-mini-transcribe" and "gpt-4o-transcribe" while formatting is on: the
// content of every rule as stored, then each non-blank line of the matched category's format prompt,
// trimmed. Nothing for any other model, with formatting off, or when there are no lines.
std::optional<std::string> build_transcription_instructions(std::string_view model, bool format_enabled,
                                                            const std::vector<models::PromptRule>& rules,
                                                            const models::FormatCategory* matched_category);

// Encodes the samples (16 kHz mono) as WAV and sends the request with `api_key` (the OpenAI key as
// the dictation read it). The language "auto" is left to the service to detect. The vocabulary hint goes out as
// "prompt", the instructions as "instructions", each only when present and not empty. Fails with the key's error
// when there is no key (AppError::ApiKeyNotSet), otherwise with the client's network or API error. Blocking.
core::AppResult<std::string> transcribe_online(const external::OpenAiConfig& openai,
                                               const core::AppResult<std::string>& api_key,
                                               std::span<const float> samples, std::string_view model,
                                               std::string_view language,
                                               const std::optional<std::string>& vocabulary_hint,
                                               const std::optional<std::string>& instructions);

}  // namespace tamberly::coordinator
