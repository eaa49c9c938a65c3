// Decodes a whole (short) MP3 file into interleaved f32 samples with libmpg123.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tamberly::audio {

struct PcmSound {
  std::uint32_t sample_rate_hz = 0;
  std::uint16_t channels = 0;
  std::vector<float> samples;  // interleaved
};

// Fails with libmpg123's text when the file cannot be opened or holds no decodable audio.
std::expected<PcmSound, std::string> decode_mp3_file(const std::filesystem::path& path);

}  // namespace tamberly::audio
