// The engine against real whisper.cpp and a generated model. The model's weights are random, so
// these tests pin return values, errors and the structure of results, never the words.
#include "speech/whisper_cpp.h"

#include "core/unicode.h"
#include "test_env.h"
#include "test_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tamberly::speech {
namespace {

// The input rate Whisper expects, used to size buffers by duration.
constexpr std::size_t kSampleRateHz = 16000;

// The model is loaded once for the whole suite and shared through a static pointer, so every test
// runs the same engine.
class WhisperEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto loaded = WhisperEngine::load(testing::tiny_whisper_model_path());
    ASSERT_TRUE(loaded) << loaded.error().message();
    // The loaded engine is moved onto the heap so the static pointer can hold it.
    engine_ = std::make_unique<WhisperEngine>(std::move(*loaded));
  }
  // Releases the engine after the suite's last test.
  static void TearDownTestSuite() { engine_.reset(); }

  // Speech made by the test helper, read back as mono floats.
  static std::vector<float> speech_samples(const std::string& text, std::size_t sample_count) {
    testing::TempDir dir;
    const auto path = dir / "speech.wav";
    testing::make_speech_wav(text, path);
    auto samples = testing::read_wav_mono(path);
    samples.resize(sample_count, 0.0f);  // exactly the wanted length, padded with silence
    return samples;
  }

  static std::vector<float> tone(std::size_t sample_count) {
    std::vector<float> samples(sample_count);
    // A sine of amplitude 0.3 advancing 0.05 rad per sample: a period of about 126 samples,
    // roughly 127 Hz at 16 kHz.
    for (std::size_t i = 0; i < sample_count; ++i) samples[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    return samples;
  }

  // Checks what holds for any output of the random model: segments present, times finite,
  // non-negative and ordered, and the text equal to the segment texts joined with no separator and
  // then trimmed.
  static void expect_consistent(const TranscriptionResult& result) {
    // An ASSERT here returns only from this helper, not from the calling test.
    ASSERT_TRUE(result.segments.has_value());
    std::string joined;
    for (const auto& segment : *result.segments) {
      joined += segment.text;
      EXPECT_TRUE(std::isfinite(segment.start) && std::isfinite(segment.end));
      EXPECT_GE(segment.start, 0.0f);
      EXPECT_LE(segment.start, segment.end);
    }
    EXPECT_EQ(result.text, core::trim_unicode_whitespace(joined));
  }

  static inline std::unique_ptr<WhisperEngine> engine_;
};

TEST_F(WhisperEngineTest, TranscribesTwoSecondsOfSpeech) {
  // Exactly two seconds: the speech is cut or padded with silence to 32000 samples.
  const auto samples = speech_samples("hello world, this is a test", 2 * kSampleRateHz);
  const auto result = engine_->transcribe(samples, WhisperParams{.language = "en"});
  ASSERT_TRUE(result) << result.error().message();
  expect_consistent(*result);
  // The words are not checked, only that at least one segment came back.
  EXPECT_FALSE(result->segments->empty());
}

TEST_F(WhisperEngineTest, DetectsTheLanguageWhenNoneIsGiven) {
  // No language is set, so the detection path runs; only the structure of the result is checked.
  const auto result = engine_->transcribe(speech_samples("good morning", 2 * kSampleRateHz), WhisperParams{});
  ASSERT_TRUE(result) << result.error().message();
  expect_consistent(*result);
}

TEST_F(WhisperEngineTest, FiftyMillisecondsInJapaneseGiveEmptyText) {
  // kSampleRateHz / 20 is 800 samples, 50 ms, and the call still succeeds with empty text and a
  // present but empty list.
  const auto result = engine_->transcribe(tone(kSampleRateHz / 20), WhisperParams{.language = "ja"});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->text, "");
  ASSERT_TRUE(result->segments.has_value());
  EXPECT_TRUE(result->segments->empty());
}

TEST_F(WhisperEngineTest, AcceptsPromptThreadCountsAndTranslation) {
  const auto samples = tone(kSampleRateHz);
  // Each variant changes one option: a prompt, a thread count of 2 or -1, or translation from
  // German.
  const WhisperParams variants[] = {
      {.language = "ja", .initial_prompt = "Tamberly, whisper.cpp"},
      {.language = "en", .n_threads = 2},
      {.language = "en", .n_threads = -1},
      {.language = "de", .translate = true},
  };
  for (const auto& params : variants) {
    const auto result = engine_->transcribe(samples, params);
    ASSERT_TRUE(result) << result.error().message();
    expect_consistent(*result);
  }
}

TEST_F(WhisperEngineTest, RefusesEmptyAudioAndNulBytesAndStaysUsable) {
  // An empty span is an error here, whereas SenseVoice answers too little audio with empty text.
  auto result = engine_->transcribe({}, WhisperParams{.language = "en"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "inference error: Input sample buffer was empty.");

  const auto samples = tone(kSampleRateHz);
  // The length argument keeps the embedded NUL, where a plain literal would end; the error gives
  // its byte index, 2.
  result = engine_->transcribe(samples, WhisperParams{.language = std::string("ja\0x", 4)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "inference error: A null byte was detected in a user-provided string. Index: 2");
  // A prompt that is a single NUL byte is refused at index 0.
  result = engine_->transcribe(samples, WhisperParams{.initial_prompt = std::string("\0", 1)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "inference error: A null byte was detected in a user-provided string. Index: 0");

  // After three refused calls the shared engine still transcribes.
  result = engine_->transcribe(samples, WhisperParams{.language = "en"});
  ASSERT_TRUE(result) << result.error().message();
}

TEST_F(WhisperEngineTest, RunsBehindTheSpeechEngineInterfaceWithTheCallsLanguageAndPrompt) {
  // The same engine, used through the base interface.
  SpeechEngine& engine = *engine_;
  const EngineInfo info = engine.engine_info();
  EXPECT_EQ(info.name, "Whisper");
  EXPECT_EQ(info.id, "whisper");
  EXPECT_EQ(info.sample_rate, 16000u);
  // Only a sample of codes is checked, not the whole list.
  for (const char* code : {"en", "ja", "zh", "de"}) {
    EXPECT_NE(std::find(info.languages.begin(), info.languages.end(), code), info.languages.end()) << code;
  }

  const auto samples = speech_samples("good evening", 2 * kSampleRateHz);
  const auto result = engine.transcribe_samples(samples, SpeechParams{.language = "en", .initial_prompt = "Tamberly"});
  ASSERT_TRUE(result) << result.error().message();
  expect_consistent(*result);

  // The call's texts reach whisper.cpp: a NUL byte in the prompt or the language is refused.
  const auto bad_language = engine.transcribe_samples(samples, SpeechParams{.language = std::string("e\0", 2)});
  ASSERT_FALSE(bad_language);
  EXPECT_EQ(bad_language.error().message(),
            "inference error: A null byte was detected in a user-provided string. Index: 1");
  const auto refused = engine.transcribe_samples(samples, SpeechParams{.initial_prompt = std::string("a\0", 2)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "inference error: A null byte was detected in a user-provided string. Index: 1");
}

TEST(WhisperEngineLoad, MissingPathIsModelNotFound) {
  testing::TempDir dir;
  const auto path = dir / "ggml-tiny.bin";
  const auto engine = WhisperEngine::load(path);
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error().kind(), EngineError::Kind::ModelNotFound);
  // A path that does not exist is ModelNotFound, and the message names that path.
  EXPECT_EQ(engine.error().message(), "model not found: " + path.string());
}

TEST(WhisperEngineLoad, FilesThatAreNotModelsFailToCreateAContext) {
  testing::TempDir dir;
  std::ofstream(dir / "notes.bin") << "not a ggml model\n";
  // A zero-byte file.
  std::ofstream(dir / "empty.bin");
  std::filesystem::create_directory(dir / "folder.bin");
  // A download cut short: the real model's first half.
  const auto model_size = std::filesystem::file_size(testing::tiny_whisper_model_path());
  std::filesystem::copy_file(testing::tiny_whisper_model_path(), dir / "truncated.bin");
  // The copy keeps only the first half of a working model.
  std::filesystem::resize_file(dir / "truncated.bin", model_size / 2);
  // Text, empty file, directory and cut model all fail the same way, as an Inference error rather
  // than ModelNotFound, since each path exists.
  for (const char* name : {"notes.bin", "empty.bin", "folder.bin", "truncated.bin"}) {
    const auto engine = WhisperEngine::load(dir / name);
    ASSERT_FALSE(engine) << name;
    EXPECT_EQ(engine.error().kind(), EngineError::Kind::Inference) << name;
    EXPECT_EQ(engine.error().message(), "inference error: Failed to create a new whisper context.") << name;
  }
}

TEST(WhisperEngineLoad, PathsWithNulOrInvalidUtf8AreRefused) {
  // Eleven bytes: "/tmp", a NUL at index 4, then "/x.bin".
  const auto with_nul = WhisperEngine::load(std::filesystem::path(std::string("/tmp\0/x.bin", 11)));
  // The part before the NUL exists, so the refusal comes from the NUL check, not from presence.
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error().message(),
            "inference error: A null byte was detected in a user-provided string. Index: 4");

  testing::TempDir dir;
  // Byte 0xE8 followed by 'l' is not valid UTF-8.
  const auto latin1 = dir / std::string("mod\xe8le.bin");
  std::filesystem::copy_file(testing::tiny_whisper_model_path(), latin1);
  // The file is a copy of a working model, so the failure comes from the name alone.
  const auto engine = WhisperEngine::load(latin1);
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error().kind(), EngineError::Kind::Inference);
}

}  // namespace
}  // namespace tamberly::speech
