/*
 * Builds the OpenAI client configuration, setting base_url from a loopback
 * TAMBERLY_OPENAI_BASE_URL value and otherwise keeping the default.
 */
#include "app/openai_endpoint.h"

#include <cstdlib>

namespace tamberly::app {

external::OpenAiConfig openai_config_with_override(const char* override_base_url) {
  external::OpenAiConfig config;
  if (auto local = loopback_override(kOpenAiBaseUrlVariable, override_base_url, "OpenAI APIの接続先")) {
    config.base_url = std::move(*local);
  }
  return config;
}

external::OpenAiConfig program_openai_config() {
  return openai_config_with_override(std::getenv(kOpenAiBaseUrlVariable));
}

}  // namespace tamberly::app
