/*
 * Points the updater at a loopback server when the override variable names one, and otherwise
 * returns the build's settings unchanged.
 */
#include "app/update_endpoint.h"

#include <cstdlib>

#include "app/loopback_override.h"

namespace tamberly::app {

UpdaterSettings updater_settings_with_override(UpdaterSettings settings, const char* override_base_url) {
  if (auto local = loopback_override(kUpdateBaseUrlVariable, override_base_url, "アップデートの確認先")) {
    // Every configured endpoint is replaced, so only the override's manifest is then tried, and
    // the http allowance lets check_address accept it.
    settings.endpoints = {*local + "/latest.json"};
    settings.transport = TransportPolicy::AllowLoopbackHttp;
  }
  return settings;
}

UpdaterSettings program_updater_settings(const ApplicationContext& context) {
  return updater_settings_with_override(updater_settings_for(context), std::getenv(kUpdateBaseUrlVariable));
}

}  // namespace tamberly::app
