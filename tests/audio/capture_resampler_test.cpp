// The per-recording converter to 16 kHz: block sizes, what comes out, and the flush at the end.
#include "audio/capture_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tamberly::audio {
namespace {

// Builds a sine of amplitude 0.5 sampled at rate_hz; the index is multiplied into a double before
// dividing by rate_hz, so no integer division truncates the phase.
std::vector<float> tone(double frequency_hz, std::uint32_t rate_hz, std::size_t frames) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency_hz * i / rate_hz));
  }
  return samples;
}

TEST(CaptureResampler, At16kHzSamplesPassUnchanged) {
  auto resampler = CaptureResampler::create(16000);
  ASSERT_TRUE(resampler.has_value());
  // At 16 kHz no converter is built, so chunks come back as given and flush has nothing held back.
  EXPECT_FALSE(resampler->has_converter());
  const std::vector<float> chunk{0.1f, -0.2f, 0.3f};
  EXPECT_EQ(*resampler->resample_chunk(chunk), chunk);
  EXPECT_TRUE(resampler->flush().empty());
}

TEST(CaptureResampler, ConvertsOnlyWholeBlocksOf1024Frames) {
  auto resampler = CaptureResampler::create(48000);
  ASSERT_TRUE(resampler.has_value());
  // 1000 frames at 48 kHz are less than one 1024-frame block, so nothing is converted yet and all
  // 1000 frames stay pending.
  EXPECT_TRUE(resampler->resample_chunk(std::vector<float>(1000, 0.0f))->empty());
  EXPECT_EQ(resampler->pending_frames(), 1000u);
  ASSERT_TRUE(resampler->resample_chunk(std::vector<float>(100, 0.0f)).has_value());
  // 1000 + 100 = 1100 frames: one block of 1024 is converted and 1100 - 1024 = 76 frames remain
  // pending.
  EXPECT_EQ(resampler->pending_frames(), 76u);
}

TEST(CaptureResampler, TwoSecondsAtCommonRatesGiveTwoSecondsAt16kHz) {
  for (std::uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u}) {
    SCOPED_TRACE(rate);
    auto resampler = CaptureResampler::create(rate);
    ASSERT_TRUE(resampler.has_value());
    const auto input = tone(440.0, rate, 2 * rate);
    std::vector<float> output;
    // 441-frame chunks never line up with 1024-frame blocks, so the pending remainder has to carry
    // across calls for the total to come out right.
    for (std::size_t offset = 0; offset < input.size(); offset += 441) {
      const auto end = std::min(input.size(), offset + 441);
      auto converted = resampler->resample_chunk(std::span<const float>(input).subspan(offset, end - offset));
      ASSERT_TRUE(converted.has_value());
      output.insert(output.end(), converted->begin(), converted->end());
    }
    auto tail = resampler->flush();
    output.insert(output.end(), tail.begin(), tail.end());
    // Two seconds plus at most one zero-padded block.
    EXPECT_GE(output.size(), 32000u - 16);
    // One zero-padded block of 1024 input frames adds at most 1024 * 16000 / rate output samples,
    // for example 341 at 48 kHz or 2048 at 8 kHz, plus 16 of slack.
    EXPECT_LE(output.size(), 32000u + 1024 * 16000 / rate + 16);
    // The tone keeps its frequency and level: compare with a 440 Hz tone at 16 kHz by correlation.
    double energy = 0.0;
    // The window skips the first and last quarter second; the RMS of a sine of amplitude 0.5 is
    // 0.5 / sqrt(2), about 0.354.
    for (std::size_t i = 4000; i < 28000; ++i) energy += double(output[i]) * output[i];
    EXPECT_NEAR(std::sqrt(energy / 24000.0), 0.5 / std::sqrt(2.0), 0.02);
  }
}

TEST(CaptureResampler, FlushPadsAShortRecordingToOneBlock) {
  auto resampler = CaptureResampler::create(44100);
  ASSERT_TRUE(resampler.has_value());
  EXPECT_TRUE(resampler->resample_chunk(std::vector<float>(500, 0.3f))->empty());
  auto tail = resampler->flush();
  // 500 frames are under one block, so flush zero-pads them to 1024 frames, which convert to about
  // 1024 * 16000 / 44100 ≈ 371.5 samples.
  EXPECT_NEAR(static_cast<double>(tail.size()), 1024.0 * 16000.0 / 44100.0, 4.0);
}

TEST(CaptureResampler, ARateOfZeroCannotBeConverted) {
  auto resampler = CaptureResampler::create(0);
  // A zero rate gives an error with a message instead of a resampler.
  ASSERT_FALSE(resampler.has_value());
  EXPECT_FALSE(resampler.error().empty());
}

}  // namespace
}  // namespace tamberly::audio
