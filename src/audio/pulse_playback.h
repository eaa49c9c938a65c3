// Plays decoded audio once to its end on the default output device of the sound server.
#pragma once

#include "audio/mp3_decoder.h"

#include <expected>
#include <string>

namespace tamberly::audio {

// Blocks until the sound has played. Tries the default output first and then the other outputs in
// turn. `volume` is a linear factor applied to every sample. Fails with the server's text.
std::expected<void, std::string> play_pcm_blocking(const PcmSound& sound, float volume);

}  // namespace tamberly::audio
