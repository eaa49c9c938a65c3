// The input devices as the command `list_audio_devices`, the tray menu and the widget menu show them.
#pragma once

#include "audio/audio_backend.h"
#include "core/app_error.h"
#include "models/audio_device.h"

#include <vector>

namespace tamberly::audio {

// The devices in the server's order, each marked default when its name equals the default
// device's name. A device without a name is left out. Fails with `AppError::AudioStream` when the
// devices cannot be enumerated. Synchronous; callable from any thread.
core::AppResult<std::vector<models::AudioDevice>> list_input_devices(IAudioBackend& backend);

// The same on the system's sound server.
core::AppResult<std::vector<models::AudioDevice>> list_input_devices();

}  // namespace tamberly::audio
