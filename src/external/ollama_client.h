// The program's only way of talking to the local Ollama server over HTTP: health, version, the model
// list, one chat completion with its retries, the generation options of a chat request, and the
// cleaning of a model's reply. Log target "tamberly::external::ollama_client".
//
// Nothing is kept between calls: every call makes its own HTTP client with a whole-request limit.
// Calls block their thread (run them on the task pool) and may run at the same time.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace tamberly::external {

inline constexpr std::uint16_t OLLAMA_DEFAULT_PORT = 11434;
// Plain HTTP on the loopback interface; the server never listens anywhere else.
inline constexpr std::string_view OLLAMA_BASE_URL = "http://127.0.0.1:11434";

// Attempts of one chat request: the first and at most two retries.
inline constexpr int OLLAMA_CHAT_ATTEMPTS = 3;

struct OllamaClientConfig {
  std::string base_url{OLLAMA_BASE_URL};  // tests point it at a local fake server
  // Whole-request limits (connection, request and answer together).
  std::chrono::milliseconds health_timeout_ms{3'000};
  std::chrono::milliseconds version_timeout_ms{3'000};
  std::chrono::milliseconds model_list_timeout_ms{5'000};
  std::chrono::milliseconds chat_timeout_ms{120'000};  // per attempt
  // Pause before retry n (n = 0, 1): retry_base_delay_ms * 2^n plus a jitter of 0..retry_max_jitter_ms
  // taken from the sub-second part of the clock, so clients that failed together retry apart.
  std::chrono::milliseconds retry_base_delay_ms{1'000};
  std::chrono::milliseconds retry_max_jitter_ms{500};

  // The server on another loopback port.
  static OllamaClientConfig on_port(std::uint16_t port);

  // An error text when a value is out of range, else nothing.
  std::optional<std::string> validate() const;
};

// True when GET /api/tags answers 2xx within the limit; false on anything else. Never starts a server.
bool ollama_health_check(const OllamaClientConfig& config);

// The "version" text of GET /api/version ("0.21.0"), or nothing on any failure.
std::optional<std::string> get_ollama_version(const OllamaClientConfig& config);

// Whether the server lists the model. A listed name matches when it equals the wanted name or its
// part before the first ':' does, so "translategemma" finds "translategemma:12b" while "gemma4:e4b"
// finds only itself (case-sensitive). The status is not examined: any JSON body is read. No answer or
// a body that is not JSON is AppError::OllamaServer.
core::AppResult<bool> ollama_has_model(const OllamaClientConfig& config, std::string_view model);

// The "options" object of a chat request for the model.
nlohmann::json ollama_options_for_model(std::string_view model);

// A chat request body: the model, the messages, no streaming, no thinking, the model kept loaded for
// 30 minutes, and the options.
nlohmann::json build_ollama_chat_body(std::string_view model, nlohmann::json messages, nlohmann::json options);

// One {"role": ..., "content": ...} message.
nlohmann::json ollama_message(std::string_view role, std::string_view content);

// POSTs the body to /api/chat and answers the reply's message content as sent (empty when the answer
// has none). A time-out fails at once with AppError::OllamaTranslationTimeout; other transport errors
// and 5xx answers are retried (three attempts in all) after a back-off.
core::AppResult<std::string> ollama_chat(const OllamaClientConfig& config, const nlohmann::json& body,
                                         std::stop_token stop = {});

// The reply without reasoning blocks ("<|think|>...</|think|>", "<|channel>thought...<channel|>"), a
// code fence around the whole text, and a leading "Translation:", "Translated text:" or "翻訳:";
// trimmed.
std::string strip_thinking_tags(std::string_view reply);

}  // namespace tamberly::external
