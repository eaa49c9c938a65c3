// Where the update check asks for the manifest. The update host of the build, unless the
// environment variable TAMBERLY_UPDATE_BASE_URL names a server on this machine (see
// loopback_override.h): then "latest.json" is asked there, plain http is allowed for loopback
// addresses only, and packages are still verified against the build's key.
#pragma once

#include "app/app_context.h"
#include "app/updater.h"

namespace tamberly::app {

inline constexpr const char* kUpdateBaseUrlVariable = "TAMBERLY_UPDATE_BASE_URL";

// `settings` with `override_base_url` (the variable's value; null: not set) applied. A value that is
// not a loopback address is logged and ignored.
UpdaterSettings updater_settings_with_override(UpdaterSettings settings, const char* override_base_url);

// The program's updater settings (updater_settings_for) with the variable read from this
// process's environment.
UpdaterSettings program_updater_settings(const ApplicationContext& context);

}  // namespace tamberly::app
