// Where the program downloads offline models from. The catalog's addresses, unless the
// environment variable TAMBERLY_MODEL_HUB_BASE_URL names a server on this machine: the end-to-end
// tests run the real program against a fake model hub that way. An address elsewhere is refused,
// so a stray variable can never make the program fetch a model from another host.
#pragma once

#include "services/model_manager.h"

namespace tamberly::app {

inline constexpr const char* kModelHubBaseUrlVariable = "TAMBERLY_MODEL_HUB_BASE_URL";

// The download configuration with `override_base_url` (the variable's value; null: not set)
// replacing the scheme and host of every model address. A value that is not a loopback address
// (see loopback_base_url) is logged and ignored.
services::ModelDownloadConfig model_download_config_with_override(const char* override_base_url);

// The same, with the variable read from this process's environment.
services::ModelDownloadConfig program_model_download_config();

}  // namespace tamberly::app
