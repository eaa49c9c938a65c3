#include "external/gemini_client.h"

#include "external/http_client.h"

namespace tamberly::external {

std::optional<std::string> GeminiConfig::validate() const {
  if (!base_url.starts_with("http://") && !base_url.starts_with("https://")) {
    return "base_url must start with http:// or https://";
  }
  if (connect_timeout_ms.count() <= 0 || generate_timeout_ms.count() <= 0 || validation_timeout_ms.count() <= 0) {
    return "every time limit must be positive";
  }
  return std::nullopt;
}

core::AppResult<bool> gemini_validate_key(const GeminiConfig& config, std::string_view api_key) {
  const HttpClient client(
      HttpClientConfig{.base_url = config.base_url, .connect_timeout_ms = config.connect_timeout_ms});
  HttpRequest request{.method = HttpMethod::Get, .path = "/models"};
  request.headers = {{"x-goog-api-key", std::string(api_key)}, {"User-Agent", std::string(USER_AGENT)}};
  request.total_timeout_ms = config.validation_timeout_ms;
  const auto response = client.send(request);
  if (!response) return std::unexpected(core::AppError::Network("ネットワーク接続エラー: " + response.error().message));
  return response->is_success();
}

}  // namespace tamberly::external
