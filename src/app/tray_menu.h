// The tray menu as a value, built from the stored settings and the present microphones. Labels are
// Japanese when `language` is exactly "ja", English otherwise.
#pragma once

#include <optional>
#include <vector>

#include "models/audio_device.h"
#include "models/settings.h"
#include "shell/menu.h"

namespace tamberly::app {

// `devices`: the input devices in the order the sound server lists them; nothing when listing
// failed (the microphone submenu is then empty).
shell::Menu build_tray_menu(const models::Settings& settings,
                            const std::optional<std::vector<models::AudioDevice>>& devices);

}  // namespace tamberly::app
