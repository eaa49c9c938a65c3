// The program's only way of talking to the OpenAI HTTP API: online transcription, formatting and
// translation through chat completions, and key validation. Log target
// "tamberly::external::openai_client".
//
// Every call makes its own HTTP client; only the connections stay open between calls, in the pool
// the configuration names (none: each request opens its own). Calls block their thread (run them on
// the task pool) and may run at the same time. Every request is bounded by the limits of
// OpenAiConfig, so a server that never answers ends in a network error instead of a dictation that
// waits for ever.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "external/http_client.h"

namespace tamberly::external {

inline constexpr std::string_view OPENAI_BASE_URL = "https://api.openai.com";
// The prefix every OpenAI secret key starts with; masked display and error-body cleaning keep it.
inline constexpr std::string_view OPENAI_KEY_PREFIX = "sk-";
// How the detail of an error for an answer over the size limit begins (the limit follows).
inline constexpr std::string_view ANSWER_TOO_LARGE_TEXT = "応答が大きすぎます";

struct OpenAiConfig {
  std::string base_url{OPENAI_BASE_URL};  // tests point it at a local server
  std::chrono::milliseconds connect_timeout_ms{10'000};
  // An upload of up to six minutes of audio plus the time the service takes to transcribe it.
  std::chrono::milliseconds transcription_timeout_ms{300'000};
  std::chrono::milliseconds chat_timeout_ms{120'000};
  std::chrono::milliseconds validation_timeout_ms{30'000};
  // Connections kept open between requests; none: a new connection per request.
  std::shared_ptr<HttpConnectionPool> connections;

  // An error text when a value is out of range, else nothing.
  std::optional<std::string> validate() const;
};

struct WhisperResponse {
  std::string text;
};

struct ChatMessage {
  std::optional<std::string> content;
};
struct ChatChoice {
  ChatMessage message;
};
struct ChatResponse {
  std::vector<ChatChoice> choices;
};

// The transcription language that asks the service to detect the language itself.
inline constexpr std::string_view AUTO_DETECT_LANGUAGE = "auto";

// Sends the recording (a WAV file) to the transcription endpoint and answers the recognised text as it
// came. `language` is sent as it is, except AUTO_DETECT_LANGUAGE, which sends none (the service then
// detects the language; it knows no code "auto"). `prompt` and `instructions` are sent only when
// present and not empty.
core::AppResult<std::string> openai_transcribe(const OpenAiConfig& config, std::string_view api_key,
                                               std::string wav_bytes, std::string_view model, std::string_view language,
                                               const std::optional<std::string>& prompt,
                                               const std::optional<std::string>& instructions,
                                               std::stop_token stop = {});

// Opens the connection the next transcription will use (in `config.connections`) while the user
// still speaks, or keeps the open one alive, with a HEAD request for the API's base address that
// carries no key. Blocking, bounded by the connect limit; a failure is only logged (at debug level):
// the transcription then connects by itself as it always could.
void openai_preconnect(const OpenAiConfig& config);

// Rewrites `input` by the rule lines (Japanese formatter prompt). No rules, or an input that is only
// white space, answers the input unchanged without a request.
core::AppResult<std::string> openai_format(const OpenAiConfig& config, std::string_view api_key, std::string_view model,
                                           std::string_view input, const std::vector<std::string>& rules,
                                           std::stop_token stop = {});

// Translates `input` between the two languages (English names, possibly empty).
core::AppResult<std::string> openai_translate(const OpenAiConfig& config, std::string_view api_key,
                                              std::string_view model, std::string_view input,
                                              std::string_view source_language, std::string_view target_language,
                                              const std::vector<std::string>& extra_rules, std::stop_token stop = {});

// True when the service accepts the key (the model list answers 2xx), false for any other status.
core::AppResult<bool> openai_validate_key(const OpenAiConfig& config, std::string_view api_key);

// Parses the body of a successful chat-completions answer.
std::expected<ChatResponse, std::string> read_chat_response(const HttpResponse& response);

// An error body fit for a message: cut to 200 bytes (at a character boundary, "...(truncated)"
// appended) and every key starting with `key_prefix` masked as the prefix followed by "****".
std::string sanitize_error_body(std::string_view body, std::string_view key_prefix);

}  // namespace tamberly::external
