/*
 * Tests read_wav_samples on WAV files assembled byte by byte, plus a few made by sox. write_wav
 * builds a 44-byte canonical header from a WavLayout and appends raw data, optionally declaring a
 * different data size, and pcm16 encodes samples little-endian. The cases pin the accepted format
 * (mono, 16 kHz, 16-bit integer) and the order of the format checks. They also pin the scaling to
 * floats and the error texts for files that can't be opened, aren't WAV or end early.
 */
#include "speech/wav_input.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tamberly::speech {
namespace {

using testing::TempDir;

// The defaults are the one layout read_wav_samples accepts; tests change single fields to break
// it.
struct WavLayout {
  std::uint16_t format_tag = 1;  // 1 integer PCM, 3 IEEE float
  std::uint16_t channels = 1;
  std::uint32_t sample_rate_hz = 16000;
  std::uint16_t bits_per_sample = 16;
};

void put_u16(std::string& out, std::uint16_t value) {
  // Little-endian: 0x1234 is written as 0x34 then 0x12.
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value) {
  // Four bytes, lowest first.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A canonical RIFF/WAVE file. `declared_data_bytes` lets a test claim more data than it writes.
void write_wav(const std::filesystem::path& path, const WavLayout& layout, const std::string& data,
               std::optional<std::uint32_t> declared_data_bytes = std::nullopt) {
  // This size goes into both size fields, while the data really appended can be shorter.
  const std::uint32_t data_bytes = declared_data_bytes.value_or(static_cast<std::uint32_t>(data.size()));
  // Bytes per sample frame across all channels, e.g. 1 * 16 / 8 = 2 for the default layout.
  const std::uint16_t block_align = layout.channels * layout.bits_per_sample / 8;
  std::string out = "RIFF";
  // The RIFF size counts everything after this field: "WAVE" 4, "fmt " 4, its size 4, the 16-byte
  // fmt body, "data" 4 and its size 4 make 36, plus the data.
  put_u32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, layout.format_tag);
  put_u16(out, layout.channels);
  put_u32(out, layout.sample_rate_hz);
  // Byte rate, e.g. 16000 * 2 = 32000 for the default layout.
  put_u32(out, layout.sample_rate_hz * block_align);
  put_u16(out, block_align);
  put_u16(out, layout.bits_per_sample);
  out += "data";
  put_u32(out, data_bytes);
  out += data;
  std::ofstream(path, std::ios::binary) << out;
}

std::string pcm16(const std::vector<std::int16_t>& values) {
  std::string out;
  // The cast keeps the two's-complement bits, so -32768 is written as 0x00 0x80.
  for (auto v : values) put_u16(out, static_cast<std::uint16_t>(v));
  return out;
}

TEST(WavInput, RefusesFormatsOtherThanMono16kHz16BitIntegerInCheckOrder) {
  TempDir dir;
  struct Case {
    const char* what;
    WavLayout layout;
    std::string expected;
  };
  // The 44.1 kHz stereo case is wrong in two ways yet reports channels, and 32-bit float reports
  // bit depth, so channels come before rate and bit depth before format tag.
  const Case cases[] = {
      {"44.1 kHz stereo: channels are checked first", {1, 2, 44100, 16}, "audio error: Expected 1 channels, found 2"},
      {"8 kHz mono", {1, 1, 8000, 16}, "audio error: Expected 16000 Hz sample rate, found 8000 Hz"},
      {"8-bit", {1, 1, 16000, 8}, "audio error: Expected 16 bits per sample, found 8"},
      {"32-bit float: bit depth before format",
       {3, 1, 16000, 32},
       "audio error: Expected 16 bits per sample, found 32"},
      {"24-bit", {1, 1, 16000, 24}, "audio error: Expected 16 bits per sample, found 24"},
  };
  for (const auto& c : cases) {
    const auto path = dir / "case.wav";
    // Data for 100 sample frames of the layout, e.g. 300 bytes for 24-bit mono; each case
    // overwrites the same file.
    write_wav(path, c.layout, std::string(c.layout.channels * c.layout.bits_per_sample / 8 * 100, '\0'));
    const auto result = read_wav_samples(path);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind(), EngineError::Kind::Audio) << c.what;
    EXPECT_EQ(result.error().message(), c.expected) << c.what;
  }
}

TEST(WavInput, FilesThatCannotBeOpenedNameThePathAndTheCause) {
  TempDir dir;
  const auto missing = dir / "missing.wav";
  auto result = read_wav_samples(missing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), EngineError::Kind::Audio);
  EXPECT_TRUE(result.error().message().starts_with("audio error: failed to open " + missing.string() + ": "))
      << result.error().message();
  // The cause is the operating system's description of the missing file.
  EXPECT_NE(result.error().message().find("No such file or directory"), std::string::npos);

  const auto text = dir / "notes.wav";
  // A text file that merely has a .wav name fails with the same "failed to open" prefix, so header
  // failures share it.
  std::ofstream(text) << "this is not audio\n";
  result = read_wav_samples(text);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("audio error: failed to open " + text.string() + ": "))
      << result.error().message();

  // A well-formed audio file of another container is not a WAV file either.
  const auto aiff = dir / "speech.aiff";
  // Needs sox, which writes 0.1 s of silence as 16 kHz mono 16-bit AIFF, matching the accepted
  // format in every field but the container.
  ASSERT_EQ(testing::run_command(
                {"sox", "-q", "-n", "-r", "16000", "-c", "1", "-b", "16", aiff.string(), "trim", "0", "0.1"}),
            0);
  result = read_wav_samples(aiff);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("audio error: failed to open ")) << result.error().message();
}

TEST(WavInput, ScalesSamplesBy32767) {
  TempDir dir;
  const auto path = dir / "values.wav";
  write_wav(path, {}, pcm16({32767, 0, -32768, 16384}));
  const auto samples = read_wav_samples(path);
  ASSERT_TRUE(samples) << samples.error().message();
  ASSERT_EQ(samples->size(), 4u);
  EXPECT_EQ((*samples)[0], 1.0f);
  EXPECT_EQ((*samples)[1], 0.0f);
  // -32768 / 32767 is about -1.0000305, so the negative extreme lands just below -1.
  EXPECT_FLOAT_EQ((*samples)[2], -1.0000305f);
  // Dividing by 32767 gives about 0.50002 for 16384, not exactly 0.5.
  EXPECT_FLOAT_EQ((*samples)[3], 16384.0f / 32767.0f);
}

TEST(WavInput, EmptyDataChunkGivesNoSamples) {
  TempDir dir;
  const auto path = dir / "empty.wav";
  // A valid header with a zero-length data chunk is a success with no samples.
  write_wav(path, {}, "");
  const auto samples = read_wav_samples(path);
  ASSERT_TRUE(samples) << samples.error().message();
  EXPECT_TRUE(samples->empty());
}

TEST(WavInput, TruncatedDataChunkIsAnErrorNotAShortRead) {
  TempDir dir;
  const auto path = dir / "truncated.wav";
  // The header declares 32000 bytes, but only 2000 follow (1000 samples of 2 bytes).
  write_wav(path, {}, pcm16(std::vector<std::int16_t>(1000, 7)), /*declared_data_bytes=*/32000);
  const auto result = read_wav_samples(path);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), EngineError::Kind::Audio);
  // The reader's own description, without the "failed to open" prefix of header failures.
  EXPECT_FALSE(result.error().text().starts_with("failed to open")) << result.error().message();
}

TEST(WavInput, ReadsSpeechMadeBySox) {
  TempDir dir;
  const auto path = dir / "speech.wav";
  testing::make_speech_wav("hello", path);
  const auto samples = read_wav_samples(path);
  ASSERT_TRUE(samples) << samples.error().message();
  EXPECT_EQ(samples->size(), testing::read_wav_mono(path).size());
  // More than 4000 samples means more than a quarter second at 16 kHz.
  EXPECT_GT(samples->size(), 4000u);
}

}  // namespace
}  // namespace tamberly::speech
