// Device samples to mono f32, and the level of a chunk.
#include "audio/level_meter.h"
#include "audio/sample_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tamberly::audio {
namespace {

// Passes one sample as one frame of one channel, sized by sizeof(T); an empty result returns 99, a
// value outside -1..1, so the caller's equality check fails too instead of reading past the end.
template <typename T>
float convert_one(T sample, SampleFormat format) {
  auto chunk = interleaved_to_mono(&sample, sizeof(T), format, 1);
  EXPECT_EQ(chunk.size(), 1u);
  return chunk.empty() ? 99.0f : chunk[0];
}

TEST(CaptureSampleConversion, EachFormatMapsToMinusOneToOne) {
  // The expected values pin each scale: U8 is (x-128)/128 (255 gives 127/128), I16 divides by
  // 32768 (16384 gives 0.5), U16 is centred on 32768, I32 divides by 2^31 (1<<30 gives 0.5), and
  // F32 passes through.
  EXPECT_EQ(convert_one<std::uint8_t>(128, SampleFormat::U8), 0.0f);
  EXPECT_EQ(convert_one<std::uint8_t>(0, SampleFormat::U8), -1.0f);
  EXPECT_EQ(convert_one<std::uint8_t>(255, SampleFormat::U8), 127.0f / 128.0f);
  EXPECT_EQ(convert_one<std::int16_t>(-32768, SampleFormat::I16), -1.0f);
  EXPECT_EQ(convert_one<std::int16_t>(16384, SampleFormat::I16), 0.5f);
  EXPECT_EQ(convert_one<std::uint16_t>(0, SampleFormat::U16), -1.0f);
  EXPECT_EQ(convert_one<std::uint16_t>(32768, SampleFormat::U16), 0.0f);
  EXPECT_EQ(convert_one<std::int32_t>(std::numeric_limits<std::int32_t>::min(), SampleFormat::I32), -1.0f);
  EXPECT_EQ(convert_one<std::int32_t>(1 << 30, SampleFormat::I32), 0.5f);
  EXPECT_EQ(convert_one<float>(-0.25f, SampleFormat::F32), -0.25f);
}

TEST(CaptureSampleConversion, FramesAreAveragedAndAPartialLastFrameCounts) {
  // Five I16 samples with two channels: (16384,-16384) averages to 0, (16384,16384) to 0.5, and
  // the lone 8192 (0.25) forms a partial third frame. The byte length is size*2 because each
  // sample is two bytes.
  const std::vector<std::int16_t> interleaved{16384, -16384, 16384, 16384, 8192};
  auto chunk = interleaved_to_mono(interleaved.data(), interleaved.size() * 2, SampleFormat::I16, 2);
  ASSERT_EQ(chunk.size(), 3u);
  EXPECT_EQ(chunk[0], 0.0f);
  EXPECT_EQ(chunk[1], 0.5f);
  EXPECT_EQ(chunk[2], 0.125f);  // 0.25 divided by the full channel count
}

TEST(CaptureSampleConversion, OnlyTheRecordableFormatsAreSupported) {
  for (auto format : {SampleFormat::I16, SampleFormat::I32, SampleFormat::U8, SampleFormat::U16, SampleFormat::F32}) {
    EXPECT_TRUE(is_supported_capture_format(format)) << sample_format_name(format);
  }
  for (auto format : {SampleFormat::I8, SampleFormat::I64, SampleFormat::U32, SampleFormat::U64, SampleFormat::F64}) {
    EXPECT_FALSE(is_supported_capture_format(format)) << sample_format_name(format);
  }
}

TEST(CaptureLevel, RmsCappedAtOne) {
  // An empty chunk has level 0 rather than dividing by zero; alternating ±1 gives exactly 1; a
  // constant 3 would give 3 but is capped at 1; {0.3,-0.4} gives sqrt((0.09+0.16)/2) = sqrt(0.125)
  // ≈ 0.35355.
  EXPECT_EQ(rms_level({}), 0.0f);
  EXPECT_EQ(rms_level(std::vector<float>(100, 0.0f)), 0.0f);
  std::vector<float> square;
  for (int i = 0; i < 100; ++i) square.push_back(i % 2 == 0 ? 1.0f : -1.0f);
  EXPECT_EQ(rms_level(square), 1.0f);
  EXPECT_EQ(rms_level(std::vector<float>(10, 3.0f)), 1.0f);
  EXPECT_NEAR(rms_level(std::vector<float>{0.3f, -0.4f}), 0.35355f, 1e-5);
}

}  // namespace
}  // namespace tamberly::audio
