/*
 * Lists input devices for display by combining the backend's device list with its default device
 * and marking the entry whose name matches.
 */
#include "audio/input_devices.h"

#include "audio/pulse_backend.h"

#include <optional>
#include <string>

namespace tamberly::audio {

core::AppResult<std::vector<models::AudioDevice>> list_input_devices(IAudioBackend& backend) {
  std::optional<std::string> default_name;
  // A failed or empty default lookup is not an error; in that case no device is marked default.
  if (auto device = backend.default_input_device(); device && device->has_value()) default_name = (*device)->name;

  auto devices = backend.input_devices();
  if (!devices) return std::unexpected(core::AppError::AudioStream(devices.error()));
  std::vector<models::AudioDevice> listed;
  for (const auto& device : *devices) {
    if (!device.name) continue;
    listed.push_back(models::AudioDevice{*device.name, default_name.has_value() && *default_name == *device.name});
  }
  return listed;
}

core::AppResult<std::vector<models::AudioDevice>> list_input_devices() {
  auto backend = make_pulse_backend();
  return list_input_devices(*backend);
}

}  // namespace tamberly::audio
