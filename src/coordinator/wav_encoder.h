// The recording as the WAV file the online transcription uploads: RIFF/WAVE, PCM, one channel,
// 16,000 samples per second, 16 bits per sample, little-endian, the canonical 44-byte header.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tamberly::coordinator {

inline constexpr std::uint32_t kWavSampleRateHz = 16'000;
inline constexpr std::size_t kWavHeaderBytes = 44;

// One sample as a 16-bit value: clamped to -1.0 ... 1.0, scaled by 32767 and truncated toward zero;
// NaN becomes 0.
std::int16_t wav_sample_from_float(float sample);

// The whole file in memory (2n + 44 bytes for n samples, reserved at once).
std::string encode_wav(std::span<const float> samples);

}  // namespace tamberly::coordinator
