/*
 * Opens a file with libsndfile and checks that its container, encoding, channel count, rate and
 * bit depth match what the engines accept. It then reads every frame in chunks and scales it to
 * floats. A truncated data chunk is caught by comparing the chunk's declared length with the
 * frames libsndfile reports. The read loop fails rather than return fewer samples than the header
 * promised.
 */
#include "speech/wav_input.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace tamberly::speech {
namespace {

constexpr int kExpectedChannels = 1;
constexpr int kExpectedSampleRateHz = 16000;
constexpr int kExpectedBitsPerSample = 16;
// Dividing by 32767 rather than 32768: a sample of 16384 reads as about 0.50002.
constexpr float kSampleScale = 32767.0f;
constexpr sf_count_t kReadChunkFrames = 8192;

// Lets the unique_ptr close the file on every return path, including each early error below.
struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

enum class SampleFormat { Int, Float };

struct Encoding {
  int bits_per_sample = 0;
  SampleFormat format = SampleFormat::Int;
};

const char* format_name(SampleFormat format) {
  return format == SampleFormat::Float ? "Float" : "Int";
}

// Bit depth and sample format of the plain PCM and IEEE-float encodings; other encodings
// (A-law, ADPCM, ...) are not WAV sample data the engines read.
std::optional<Encoding> encoding_of(int sndfile_format) {
  // 8-bit encodings are recognised here only so the bit-depth check can name them; a 24-bit file,
  // for example, fails with "Expected 16 bits per sample, found 24".
  switch (sndfile_format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return Encoding{8, SampleFormat::Int};
    case SF_FORMAT_PCM_16: return Encoding{16, SampleFormat::Int};
    case SF_FORMAT_PCM_24: return Encoding{24, SampleFormat::Int};
    case SF_FORMAT_PCM_32: return Encoding{32, SampleFormat::Int};
    case SF_FORMAT_FLOAT: return Encoding{32, SampleFormat::Float};
    case SF_FORMAT_DOUBLE: return Encoding{64, SampleFormat::Float};
    default: return std::nullopt;
  }
}

// The length the file's "data" chunk declares, in bytes. libsndfile quietly shortens a data chunk
// that runs past the end of the file; comparing with the declared length finds the truncation.
std::optional<std::uint64_t> declared_data_bytes(SNDFILE* file) {
  SF_CHUNK_INFO wanted{};
  std::memcpy(wanted.id, "data", 4);
  wanted.id_size = 4;
  SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &wanted);
  // When no data chunk is found or its size cannot be read, the truncation check is skipped and
  // the read loop alone detects a short file.
  if (chunk == nullptr) return std::nullopt;
  SF_CHUNK_INFO info{};
  if (sf_get_chunk_size(chunk, &info) != SF_ERR_NO_ERROR) return std::nullopt;
  return info.datalen;
}

EngineError open_error(const std::filesystem::path& path, std::string_view why) {
  return EngineError::Audio(fmt::format("failed to open {}: {}", path.string(), why));
}

}  // namespace

EngineResult<std::vector<float>> read_wav_samples(const std::filesystem::path& path) {
  SF_INFO info{};
  SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
  // With a null handle, sf_strerror reports why the most recent sf_open failed.
  if (!file) return std::unexpected(open_error(path, sf_strerror(nullptr)));

  const int container = info.format & SF_FORMAT_TYPEMASK;
  if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) {
    return std::unexpected(open_error(path, "not a RIFF/WAVE file"));
  }
  const auto encoding = encoding_of(info.format);
  if (!encoding) return std::unexpected(open_error(path, "unsupported WAVE sample encoding"));

  if (info.channels != kExpectedChannels) {
    return std::unexpected(
        EngineError::Audio(fmt::format("Expected {} channels, found {}", kExpectedChannels, info.channels)));
  }
  if (info.samplerate != kExpectedSampleRateHz) {
    return std::unexpected(EngineError::Audio(
        fmt::format("Expected {} Hz sample rate, found {} Hz", kExpectedSampleRateHz, info.samplerate)));
  }
  if (encoding->bits_per_sample != kExpectedBitsPerSample) {
    return std::unexpected(EngineError::Audio(
        fmt::format("Expected {} bits per sample, found {}", kExpectedBitsPerSample, encoding->bits_per_sample)));
  }
  if (encoding->format != SampleFormat::Int) {
    return std::unexpected(
        EngineError::Audio(fmt::format("Expected Int sample format, found {}", format_name(encoding->format))));
  }

  // Two bytes per frame holds only because the checks above fixed the file to one 16-bit channel.
  // Example: a header declaring 32000 bytes over 8000 frames gives 16000 present, so the call
  // fails here.
  const auto present_bytes = static_cast<std::uint64_t>(info.frames) * sizeof(std::int16_t);
  if (const auto declared = declared_data_bytes(file.get()); declared && *declared > present_bytes) {
    return std::unexpected(EngineError::Audio(fmt::format(
        "unexpected end of file: the data chunk declares {} bytes but only {} are present", *declared, present_bytes)));
  }

  std::vector<float> samples;
  samples.reserve(static_cast<std::size_t>(info.frames));
  std::vector<short> chunk(kReadChunkFrames);
  // Runs until the header's frame count is reached; a read of zero or an error ends the loop
  // early, and the check below turns the shortfall into an error.
  while (samples.size() < static_cast<std::size_t>(info.frames)) {
    const sf_count_t read = sf_readf_short(file.get(), chunk.data(), kReadChunkFrames);
    if (read <= 0) break;
    for (sf_count_t i = 0; i < read; ++i) samples.push_back(static_cast<float>(chunk[i]) / kSampleScale);
  }
  if (samples.size() < static_cast<std::size_t>(info.frames)) {
    const int error = sf_error(file.get());
    // sf_error separates an I/O or decode failure, reported with libsndfile's own message, from a
    // file that simply ran out.
    return std::unexpected(EngineError::Audio(error != SF_ERR_NO_ERROR ? std::string(sf_strerror(file.get()))
                                                                       : std::string("unexpected end of file")));
  }
  return samples;
}

}  // namespace tamberly::speech
