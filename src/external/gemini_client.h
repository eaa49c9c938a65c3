// The program's way of talking to the Gemini HTTP API. Log target "tamberly::external::gemini_client".
//
// Every call makes its own HTTP client; only the connections stay open between calls, in the pool
// the configuration names (none: each request opens its own). Calls block their thread and may run at
// the same time. Requests are bounded by the limits of GeminiConfig.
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
#include "external/http_connection_pool.h"

namespace tamberly::external {

// The API's host with its version path, without a trailing slash.
inline constexpr std::string_view GEMINI_BASE_URL = "https://generativelanguage.googleapis.com/v1beta";
// The prefix every Google API key starts with; masked display and error-body cleaning keep it.
inline constexpr std::string_view GEMINI_KEY_PREFIX = "AIza";

struct GeminiConfig {
  std::string base_url{GEMINI_BASE_URL};  // tests point it at a local server (version path included)
  std::chrono::milliseconds connect_timeout_ms{10'000};
  std::chrono::milliseconds generate_timeout_ms{120'000};
  std::chrono::milliseconds validation_timeout_ms{30'000};
  // Connections kept open between requests; none: a new connection per request.
  std::shared_ptr<HttpConnectionPool> connections;

  // An error text when a value is out of range, else nothing.
  std::optional<std::string> validate() const;
};

// The answer of a generate-content call, as far as the program reads it. Every member is optional:
// absent when the answer leaves it out or sends null.
struct Part {
  std::optional<std::string> text;
};
struct ContentPart {
  std::optional<std::vector<Part>> parts;
};
struct Candidate {
  std::optional<ContentPart> content;
};
struct GenerateContentResponse {
  std::optional<std::vector<Candidate>> candidates;
};

// Parses the body of a successful generate-content answer; members not listed above are ignored.
std::expected<GenerateContentResponse, std::string> read_generate_content_response(std::string_view body);

// One generate-content request: the system instruction, one user message and the temperature (sent as
// the exact value of the float, null when it is not finite). Answers the text of the first part of the
// first candidate, trimmed; an answer without that text is an error, a text of only white space is the
// empty text. The model name is percent-encoded into its path segment.
core::AppResult<std::string> gemini_generate_content(const GeminiConfig& config, std::string_view api_key,
                                                     std::string_view model, std::string_view system_instruction,
                                                     std::string_view user_text, float temperature,
                                                     std::stop_token stop = {});

// Rewrites `input` by the rule lines (Japanese formatter prompt). No rules, or an input that is only
// white space, answers the input unchanged without a request.
core::AppResult<std::string> gemini_format(const GeminiConfig& config, std::string_view api_key, std::string_view model,
                                           std::string_view input, const std::vector<std::string>& rules,
                                           std::stop_token stop = {});

// Translates `input` between the two languages (English names, possibly empty). A network failure
// stays a network error; every other failure becomes a translation error.
core::AppResult<std::string> gemini_translate(const GeminiConfig& config, std::string_view api_key,
                                              std::string_view model, std::string_view input,
                                              std::string_view source_language, std::string_view target_language,
                                              const std::vector<std::string>& extra_rules, std::stop_token stop = {});

// True when the service accepts the key (the model list answers 2xx), false for any other status; a
// request that gets no answer, for whatever reason, is a network error.
core::AppResult<bool> gemini_validate_key(const GeminiConfig& config, std::string_view api_key);

}  // namespace tamberly::external
