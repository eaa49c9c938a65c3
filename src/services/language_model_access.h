// How the dictation reaches its language models: the credential store that holds the OpenAI and
// Gemini keys, and where the OpenAI API, the Gemini API and the local Ollama server are found (tests
// point the three at fake servers on 127.0.0.1).
#pragma once

#include <memory>

#include "external/gemini_client.h"
#include "external/ollama_client.h"
#include "external/openai_client.h"
#include "platform/secret_store.h"

namespace tamberly::services {

struct LanguageModelAccess {
  std::shared_ptr<platform::ISecretStore> secrets;  // the OpenAI and Gemini keys
  external::OpenAiConfig openai;
  external::GeminiConfig gemini;
  external::OllamaClientConfig ollama;
};

}  // namespace tamberly::services
