/*
 * Builds the Gemini configuration, replacing only the scheme and host of the public base URL when
 * a loopback override is accepted, and keeping the public URL's path.
 */
#include "app/gemini_endpoint.h"

#include <cstdlib>
#include <string_view>

#include "app/loopback_override.h"

namespace tamberly::app {
namespace {

// "/v1beta" of the public address.
std::string_view version_path(std::string_view base_url) {
  const auto authority = base_url.find("://");
  const auto path = base_url.find('/', authority == std::string_view::npos ? 0 : authority + 3);
  return path == std::string_view::npos ? std::string_view() : base_url.substr(path);
}

}  // namespace

external::GeminiConfig gemini_config_with_override(const char* override_base_url) {
  external::GeminiConfig config;
  if (auto local = loopback_override(kGeminiBaseUrlVariable, override_base_url, "Gemini APIの接続先")) {
    config.base_url = *local + std::string(version_path(external::GEMINI_BASE_URL));
  }
  return config;
}

external::GeminiConfig program_gemini_config() {
  return gemini_config_with_override(std::getenv(kGeminiBaseUrlVariable));
}

}  // namespace tamberly::app
