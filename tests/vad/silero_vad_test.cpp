// The Silero VAD v4 model on real speech and silence, and its failure texts.
#include "vad/silero_vad.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tamberly::vad {
namespace {

using tamberly::testing::TempDir;

// The model is resolved against source_dir(), so the file is read from the source tree.
std::filesystem::path model_path() {
  return tamberly::testing::source_dir() / "resources/models/silero_vad_v4.onnx";
}

TEST(SileroVad, SpeechIsSpeechAndSilenceIsNot) {
  auto vad = SileroVad::create(model_path());
  ASSERT_TRUE(vad.has_value()) << vad.error();
  TempDir dir;
  tamberly::testing::make_speech_wav("The quick brown fox jumps over the lazy dog", dir / "speech.wav");
  const auto speech = tamberly::testing::read_wav_mono(dir / "speech.wav");
  // At 480 samples per 30 ms frame, 16000 samples is one second, so the loop below runs at least
  // 33 frames.
  ASSERT_GT(speech.size(), 16000u);

  const std::vector<float> silence(kVadFrameSamples, 0.0f);
  // A fresh detector starts from zero state and non-speech, so each silent frame must stay under
  // 0.1, well below the 0.3 start threshold.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(*(*vad)->process_frame(silence), FrameActivity::NonSpeech);
    EXPECT_LT((*vad)->last_probability(), 0.1f);
  }
  int speech_frames = 0;
  int frames = 0;
  // Only whole frames are fed; a trailing partial frame is dropped, since process_frame refuses
  // every other size.
  for (std::size_t offset = 0; offset + kVadFrameSamples <= speech.size(); offset += kVadFrameSamples, ++frames) {
    auto result = (*vad)->process_frame(std::span<const float>(speech).subspan(offset, kVadFrameSamples));
    ASSERT_TRUE(result.has_value()) << result.error();
    if (*result == FrameActivity::Speech) ++speech_frames;
  }
  // A majority is asked for, not every frame, because frames between words may fall below the
  // thresholds.
  EXPECT_GT(speech_frames, frames / 2);

  (*vad)->reset();
  // After reset the first silent frame is non-speech again, so state carried from the speech run
  // does not leak past reset.
  EXPECT_EQ(*(*vad)->process_frame(silence), FrameActivity::NonSpeech);
}

TEST(SileroVad, WrongFrameSizeIsRefused) {
  auto vad = SileroVad::create(model_path());
  ASSERT_TRUE(vad.has_value()) << vad.error();
  // 512 differs from 480, and the size check runs before inference, so the error text comes from
  // that check alone.
  auto result = (*vad)->process_frame(std::vector<float>(512, 0.0f));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "フレームサイズが不正です: expected 480, got 512");
}

TEST(SileroVad, LoadFailuresSayWhy) {
  // A missing file and a file that is not a model both fail in opening the session and share the
  // load prefix; a path that fails the UTF-8 check is caught earlier with its own text.
  auto missing = SileroVad::create("/nonexistent/silero_vad_v4.onnx");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("Silero VADモデルの読み込みに失敗: ")) << missing.error();

  TempDir dir;
  const auto garbage = dir / "garbage.onnx";
  { std::ofstream(garbage) << "not a model"; }
  auto unloadable = SileroVad::create(garbage);
  ASSERT_FALSE(unloadable.has_value());
  EXPECT_TRUE(unloadable.error().starts_with("Silero VADモデルの読み込みに失敗: ")) << unloadable.error();

  auto not_utf8 = SileroVad::create(std::filesystem::path(std::string("/tmp/\xff\xfe.onnx")));
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error(), "VADモデルパスがUTF-8に変換できません");
}

}  // namespace
}  // namespace tamberly::vad
