// Where the program reaches the OpenAI API. The public address, unless the environment variable
// TAMBERLY_OPENAI_BASE_URL names a server on this machine: the end-to-end tests run the real
// program against a fake service that way. An address elsewhere is refused, so a stray variable
// can never send the user's key to another host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "external/openai_client.h"

namespace tamberly::app {

inline constexpr const char* kOpenAiBaseUrlVariable = "TAMBERLY_OPENAI_BASE_URL";

// `base_url` (without a trailing "/") when it is an http:// or https:// address of the loopback
// host (127.0.0.1, localhost or [::1], any port); nothing otherwise.
std::optional<std::string> loopback_base_url(std::string_view base_url);

// The OpenAI configuration with `override_base_url` (the variable's value; null: not set) applied.
// A value that is not a loopback address is logged and ignored.
external::OpenAiConfig openai_config_with_override(const char* override_base_url);

// The same, with the variable read from this process's environment.
external::OpenAiConfig program_openai_config();

}  // namespace tamberly::app
