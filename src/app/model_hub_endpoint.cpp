#include "app/model_hub_endpoint.h"

#include <cstdlib>

#include "app/openai_endpoint.h"
#include "core/logging.h"

namespace tamberly::app {

services::ModelDownloadConfig model_download_config_with_override(const char* override_base_url) {
  services::ModelDownloadConfig config;
  if (override_base_url == nullptr) return config;
  if (auto local = loopback_base_url(override_base_url)) {
    core::logger("tamberly")->info("モデルのダウンロード元を {} に変更しました ({})", *local, kModelHubBaseUrlVariable);
    config.base_url_override = std::move(*local);
  } else {
    core::logger("tamberly")
        ->warn("{} はこのマシン上のアドレスではないため無視します: {}", kModelHubBaseUrlVariable, override_base_url);
  }
  return config;
}

services::ModelDownloadConfig program_model_download_config() {
  return model_download_config_with_override(std::getenv(kModelHubBaseUrlVariable));
}

}  // namespace tamberly::app
