// Where the program reaches the Gemini API. The public address, unless the environment variable
// TAMBERLY_GEMINI_BASE_URL names a server on this machine (see loopback_override.h); the API's
// version path is kept.
#pragma once

#include "external/gemini_client.h"

namespace tamberly::app {

inline constexpr const char* kGeminiBaseUrlVariable = "TAMBERLY_GEMINI_BASE_URL";

// The Gemini configuration with `override_base_url` (the variable's value; null: not set) in place
// of the public scheme and host. A value that is not a loopback address is logged and ignored.
external::GeminiConfig gemini_config_with_override(const char* override_base_url);

// The same, with the variable read from this process's environment.
external::GeminiConfig program_gemini_config();

}  // namespace tamberly::app
