// The shipped feedback sounds decode to short, audible mono clips.
#include "audio/mp3_decoder.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamberly::audio {
namespace {

// Decodes each sound from the source tree; at 44.1 kHz, a clip of more than 0.15 s and less than
// 0.6 s holds between about 6615 and 26460 samples, and a peak above 0.3 shows it is more than
// near silence.
TEST(SoundDecoding, ShippedSoundsAreShortAudibleClips) {
  for (const char* name : {"start.mp3", "stop.mp3", "complete.mp3"}) {
    SCOPED_TRACE(name);
    auto sound = decode_mp3_file(tamberly::testing::source_dir() / "resources/sounds" / name);
    ASSERT_TRUE(sound.has_value()) << sound.error();
    EXPECT_EQ(sound->sample_rate_hz, 44100u);
    EXPECT_EQ(sound->channels, 1);
    const double seconds = static_cast<double>(sound->samples.size()) / sound->sample_rate_hz;
    EXPECT_GT(seconds, 0.15);
    EXPECT_LT(seconds, 0.6);
    float peak = 0.0f;
    for (float s : sound->samples) peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.3f);
  }
}

TEST(SoundDecoding, MissingFileFails) {
  // A path that does not exist gives an error, not an empty sound.
  EXPECT_FALSE(decode_mp3_file("/nonexistent/start.mp3").has_value());
}

}  // namespace
}  // namespace tamberly::audio
