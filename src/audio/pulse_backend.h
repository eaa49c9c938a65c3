// The capture's audio backend over PulseAudio (and PipeWire's pulse server). Input devices are the
// server's sources without the monitors of outputs; a device's name is the source's description.
#pragma once

#include "audio/audio_backend.h"

#include <memory>

namespace tamberly::audio {

std::shared_ptr<IAudioBackend> make_pulse_backend();

}  // namespace tamberly::audio
