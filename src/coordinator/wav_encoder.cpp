#include "coordinator/wav_encoder.h"

#include <algorithm>
#include <cmath>

namespace tamberly::coordinator {
namespace {

constexpr std::uint16_t kPcmFormat = 1;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kBlockAlignBytes = kChannels * kBitsPerSample / 8;

void put_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

std::int16_t wav_sample_from_float(float sample) {
  if (std::isnan(sample)) return 0;
  const float scaled = std::clamp(sample, -1.0F, 1.0F) * 32767.0F;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0F, 32767.0F));
}

std::string encode_wav(std::span<const float> samples) {
  // Recordings end at six minutes (11.5 MB), far below what the 32-bit size fields hold.
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * kBlockAlignBytes);
  std::string out;
  out.reserve(kWavHeaderBytes + data_bytes);
  out.append("RIFF");
  put_u32(out, data_bytes + 36);
  out.append("WAVE");
  out.append("fmt ");
  put_u32(out, 16);
  put_u16(out, kPcmFormat);
  put_u16(out, kChannels);
  put_u32(out, kWavSampleRateHz);
  put_u32(out, kWavSampleRateHz * kBlockAlignBytes);
  put_u16(out, kBlockAlignBytes);
  put_u16(out, kBitsPerSample);
  out.append("data");
  put_u32(out, data_bytes);
  for (const float sample : samples) put_u16(out, static_cast<std::uint16_t>(wav_sample_from_float(sample)));
  return out;
}

}  // namespace tamberly::coordinator
