// Conversion of a device buffer (interleaved samples of one format) into one mono f32 chunk.
#pragma once

#include "audio/audio_backend.h"
#include "audio/sample_channel.h"

#include <cstddef>
#include <cstdint>

namespace tamberly::audio {

// Converts each sample to f32 (I16 s/2^15, I32 s/2^31, U8 (s-128)/2^7, U16 (s-32768)/2^15, F32 as
// is) and, for several channels, averages each frame. `format` must be a supported capture format.
SampleChunk interleaved_to_mono(const void* data, std::size_t bytes, SampleFormat format, std::uint16_t channels);

}  // namespace tamberly::audio
