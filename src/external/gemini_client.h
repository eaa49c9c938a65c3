// The program's way of talking to the Gemini HTTP API. Log target "tamberly::external::gemini_client".
//
// Every call makes its own HTTP client and keeps nothing afterwards; calls block their thread and may
// run at the same time. Requests are bounded by the limits of GeminiConfig.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"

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

  // An error text when a value is out of range, else nothing.
  std::optional<std::string> validate() const;
};

// True when the service accepts the key (the model list answers 2xx), false for any other status; a
// request that gets no answer, for whatever reason, is a network error.
core::AppResult<bool> gemini_validate_key(const GeminiConfig& config, std::string_view api_key);

}  // namespace tamberly::external
