// Where the program reaches the OpenAI API. The public address, unless the environment variable
// TAMBERLY_OPENAI_BASE_URL names a server on this machine (see loopback_override.h).
#pragma once

#include "app/loopback_override.h"
#include "external/openai_client.h"

namespace tamberly::app {

inline constexpr const char* kOpenAiBaseUrlVariable = "TAMBERLY_OPENAI_BASE_URL";

// The OpenAI configuration with `override_base_url` (the variable's value; null: not set) applied.
// A value that is not a loopback address is logged and ignored.
external::OpenAiConfig openai_config_with_override(const char* override_base_url);

// The same, with the variable read from this process's environment.
external::OpenAiConfig program_openai_config();

}  // namespace tamberly::app
