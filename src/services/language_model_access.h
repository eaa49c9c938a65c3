// How the dictation reaches its language models: where the OpenAI API, the Gemini API and the local
// Ollama server are found (tests point the three at fake servers on 127.0.0.1), and the API keys of
// one dictation.
#pragma once

#include <string>
#include <string_view>

#include "core/app_error.h"
#include "external/gemini_client.h"
#include "external/ollama_client.h"
#include "external/openai_client.h"

namespace tamberly::services {

struct LanguageModelAccess {
  external::OpenAiConfig openai;
  external::GeminiConfig gemini;
  external::OllamaClientConfig ollama;
};

// The OpenAI and Gemini keys of one dictation, read from the credential store before its recording
// ends, so no step after the stop waits for the keyring. Each is the key or the error its read gave;
// a key the dictation's models do not use stays unread (ApiKeyNotSet).
struct ApiKeys {
  core::AppResult<std::string> openai = std::unexpected(core::AppError::ApiKeyNotSet());
  core::AppResult<std::string> gemini = std::unexpected(core::AppError::ApiKeyNotSet());
};

}  // namespace tamberly::services
