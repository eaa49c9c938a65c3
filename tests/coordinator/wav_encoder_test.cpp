/*
 * Checks that encode_wav writes a 44-byte RIFF/WAVE header for 16 kHz mono 16-bit PCM followed by
 * the samples, and that wav_sample_from_float maps floats to 16-bit values the same way the
 * encoder does. The byte helpers read little-endian fields straight out of the returned string, so
 * each test can check header offsets and single samples without a WAV parser. Only the last test
 * writes a file and reads it back through the shared test reader.
 */
#include "coordinator/wav_encoder.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

namespace tamberly::coordinator {
namespace {

// Builds a little-endian 32-bit field by starting at the highest-addressed byte, so bytes 2A 00 00
// 00 give 42.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

std::uint16_t u16_at(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

// Reads the index-th sample after the header and reinterprets its two bytes as signed, so FF 7F
// gives 32767 and 01 80 gives -32767.
std::int16_t sample_at(const std::string& bytes, std::size_t index) {
  return static_cast<std::int16_t>(u16_at(bytes, kWavHeaderBytes + 2 * index));
}

TEST(WavEncoder, HeaderDescribesSixteenKilohertzMonoPcm) {
  const std::vector<float> samples(3, 0.25F);
  const std::string wav = encode_wav(samples);

  // Three samples of two bytes after the 44-byte header make 50 bytes. The RIFF size at offset 4
  // is that minus 8, the byte rate is 16000 times 2, and 0.25 times 32767 is 8191.75, which is
  // truncated to 8191.
  ASSERT_EQ(wav.size(), 50U);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), 42U);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(wav, 16), 16U);
  EXPECT_EQ(u16_at(wav, 20), 1);  // PCM
  EXPECT_EQ(u16_at(wav, 22), 1);  // mono
  EXPECT_EQ(u32_at(wav, 24), 16000U);
  EXPECT_EQ(u32_at(wav, 28), 32000U);
  EXPECT_EQ(u16_at(wav, 32), 2);
  EXPECT_EQ(u16_at(wav, 34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32_at(wav, 40), 6U);
  EXPECT_EQ(sample_at(wav, 2), 8191);
}

TEST(WavEncoder, NoSamplesGiveTheBareHeader) {
  const std::string wav = encode_wav({});
  ASSERT_EQ(wav.size(), 44U);
  EXPECT_EQ(u32_at(wav, 4), 36U);
  EXPECT_EQ(u32_at(wav, 40), 0U);
}

TEST(WavEncoder, SamplesAreClampedScaledAndTruncatedTowardZero) {
  struct Row {
    float in;
    std::int16_t out;
  };
  const Row rows[] = {
      {0.0F, 0},
      {1.0F, 32767},
      {-1.0F, -32767},
      {1.5F, 32767},
      {-1.5F, -32767},
      {0.5F, 16383},    // 16383.5 truncated
      {-0.5F, -16383},  // toward zero, not down
      {1e-6F, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32767},
  };
  std::vector<float> samples;
  for (const Row& row : rows) samples.push_back(row.in);
  const std::string wav = encode_wav(samples);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].in);
    EXPECT_EQ(wav_sample_from_float(rows[i].in), rows[i].out);
    EXPECT_EQ(sample_at(wav, i), rows[i].out);
  }
}

TEST(WavEncoder, AWavReaderReadsTheRecordingBack) {
  // This is 1.5 seconds of a half-amplitude sine. The tolerance is about two steps of the 16-bit
  // scale, and every 997th sample is compared.
  std::vector<float> samples(16000 * 3 / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5F * std::sin(static_cast<float>(i) * 0.05F);
  const tamberly::testing::TempDir dir;
  const auto path = dir / "out.wav";
  std::ofstream(path, std::ios::binary) << encode_wav(samples);

  int rate_hz = 0;
  const auto read = tamberly::testing::read_wav_mono(path, &rate_hz);

  EXPECT_EQ(rate_hz, 16000);
  ASSERT_EQ(read.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); i += 997) EXPECT_NEAR(read[i], samples[i], 1.0 / 16384) << i;
}

}  // namespace
}  // namespace tamberly::coordinator
