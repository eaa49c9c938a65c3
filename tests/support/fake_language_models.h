// Fake OpenAI, Gemini and Ollama servers on 127.0.0.1 and the dictation's access to them: both API
// keys stored (keys() reads them as a dictation does before its stop), Ollama retries without real
// back-off. Tests of the translation and format steps
// derive their fixtures from it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "fake_http_server.h"
#include "memory_secret_store.h"
#include "platform/keyring_store.h"
#include "services/language_model_access.h"

namespace tamberly::testing {

struct FakeLanguageModels {
  FakeLanguageModels() {
    access.openai.base_url = openai.base_url();
    access.gemini.base_url = gemini.base_url() + "/v1beta";
    access.ollama.base_url = ollama.base_url();
    access.ollama.retry_base_delay_ms = std::chrono::milliseconds(1);
    access.ollama.retry_max_jitter_ms = std::chrono::milliseconds(0);
    secrets.put("openai-api-key", "sk-test-key");
    secrets.put("gemini-api-key", "AIzaTestKey");
  }

  std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
  MemorySecretStore& secrets = *store;
  FakeHttpServer openai;
  FakeHttpServer gemini;
  FakeHttpServer ollama;
  services::LanguageModelAccess access;

  // Both keys as the store holds them now.
  services::ApiKeys keys() {
    return {.openai = platform::load_openai_api_key(*store), .gemini = platform::load_gemini_api_key(*store)};
  }
};

// A chat-completions answer whose one choice says `content`.
inline nlohmann::json chat_reply(const nlohmann::json& content) {
  return {{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
}

// A generate-content answer whose one candidate says `text`.
inline nlohmann::json gemini_reply(const std::string& text) {
  return {{"candidates", {{{"content", {{"parts", {{{"text", text}}}}}}}}}};
}

}  // namespace tamberly::testing
