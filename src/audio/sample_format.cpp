/*
 * Names sample formats, gives their byte widths and turns interleaved device buffers into mono
 * float chunks. interleaved_to_mono steps through the buffer by sample_format_bytes and scales
 * each sample with to_f32. is_supported_capture_format accepts exactly the formats to_f32
 * converts; any other format reads as silence.
 */
#include "audio/sample_format.h"

#include <cstdint>
#include <cstring>

namespace tamberly::audio {
namespace {

template <typename T>
T load(const std::byte* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));  // device buffers carry no alignment promise
  return value;
}

// One sample of `format` as f32 in [-1, 1] (formats the capture records).
float to_f32(SampleFormat format, const std::byte* at) {
  switch (format) {
    // Signed formats divide by the magnitude of their minimum: -32768 maps to exactly -1.0, while
    // 32767 gives about 0.99997.
    case SampleFormat::I16: return static_cast<float>(load<std::int16_t>(at)) * (1.0f / 32768.0f);
    case SampleFormat::I32: return static_cast<float>(load<std::int32_t>(at)) * (1.0f / 2147483648.0f);
    // Unsigned formats are centred first: a U8 value of 200 becomes 72, and 72/128 gives 0.5625.
    case SampleFormat::U8: return static_cast<float>(static_cast<int>(load<std::uint8_t>(at)) - 128) * (1.0f / 128.0f);
    case SampleFormat::U16:
      return static_cast<float>(static_cast<int>(load<std::uint16_t>(at)) - 32768) * (1.0f / 32768.0f);
    case SampleFormat::F32: return load<float>(at);
    // Formats outside the supported capture set read as 0.0.
    default: return 0.0f;
  }
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  // Reached only for a value outside the enum's named members.
  return "?";
}

std::size_t sample_format_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8: return 1;
    case SampleFormat::I16:
    case SampleFormat::U16: return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32: return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64: return 8;
  }
  // Returning 1 rather than 0 for an unknown value means the division by the width in
  // interleaved_to_mono never divides by zero.
  return 1;
}

bool is_supported_capture_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16:
    case SampleFormat::I32:
    case SampleFormat::U8:
    case SampleFormat::U16:
    case SampleFormat::F32: return true;
    default: return false;
  }
}

SampleChunk interleaved_to_mono(const void* data, std::size_t bytes, SampleFormat format, std::uint16_t channels) {
  const std::size_t sample_bytes = sample_format_bytes(format);
  // Bytes past the last whole sample are ignored: 10 bytes of I16 give 5 samples, and so do 11.
  const std::size_t samples = bytes / sample_bytes;
  const auto* base = static_cast<const std::byte*>(data);
  SampleChunk chunk;
  // A channel count of 0 is handled as mono, so the frame division below never sees zero.
  if (channels <= 1) {
    chunk.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) chunk[i] = to_f32(format, base + i * sample_bytes);
    return chunk;
  }
  // A trailing partial frame still counts as a frame, divided by the full channel count.
  chunk.reserve((samples + channels - 1) / channels);
  // With 2 channels and 5 samples, frames start at 0, 2 and 4; the last holds one sample and
  // yields half its value.
  for (std::size_t first = 0; first < samples; first += channels) {
    float sum = 0.0f;
    for (std::size_t i = first; i < samples && i < first + channels; ++i)
      sum += to_f32(format, base + i * sample_bytes);
    chunk.push_back(sum / static_cast<float>(channels));
  }
  return chunk;
}

}  // namespace tamberly::audio
