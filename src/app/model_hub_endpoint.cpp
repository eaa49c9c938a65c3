/*
 * Builds the model-download configuration, setting base_url_override from a loopback
 * TAMBERLY_MODEL_HUB_BASE_URL value; an unset or refused value leaves the default configuration
 * unchanged.
 */
#include "app/model_hub_endpoint.h"

#include <cstdlib>

#include "app/loopback_override.h"

namespace tamberly::app {

services::ModelDownloadConfig model_download_config_with_override(const char* override_base_url) {
  services::ModelDownloadConfig config;
  if (auto local = loopback_override(kModelHubBaseUrlVariable, override_base_url, "モデルのダウンロード元")) {
    config.base_url_override = std::move(*local);
  }
  return config;
}

services::ModelDownloadConfig program_model_download_config() {
  return model_download_config_with_override(std::getenv(kModelHubBaseUrlVariable));
}

}  // namespace tamberly::app
