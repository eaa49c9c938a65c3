/*
 * Checks how EngineError renders each kind as text, and what SpeechEngine::transcribe_file does on
 * top of a subclass's transcribe_samples. A recording subclass stores the call count, sample count
 * and language it receives. With it the tests show that a WAV file read by transcribe_file reaches
 * transcribe_samples once, with the caller's parameters. They also show that a read failure
 * returns before transcribe_samples runs.
 */
#include "speech/speech_engine.h"

#include "test_env.h"

#include <gtest/gtest.h>

namespace tamberly::speech {
namespace {

// Every kind except Io prefixes its text with a lowercase label and a colon.
TEST(EngineError, DisplayTexts) {
  EXPECT_EQ(EngineError::ModelNotFound("/m/ggml-tiny.bin").message(), "model not found: /m/ggml-tiny.bin");
  EXPECT_EQ(EngineError::Inference("Failed to run the encoder.").message(),
            "inference error: Failed to run the encoder.");
  EXPECT_EQ(EngineError::Audio("x").message(), "audio error: x");
  EXPECT_EQ(EngineError::Config("missing metadata").message(), "config error: missing metadata");
  // An I/O error shows its own text and nothing else.
  const auto io = EngineError::Io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.kind(), EngineError::Kind::Io);
  EXPECT_EQ(io.message(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

// Records what reaches the model.
class RecordingEngine final : public SpeechEngine {
 public:
  EngineInfo engine_info() const override { return {.name = "Recording", .id = "recording", .languages = {"en"}}; }
  EngineResult<TranscriptionResult> transcribe_samples(std::span<const float> samples,
                                                       const SpeechParams& params) override {
    // The fields are public so the tests can read what the last call received.
    ++calls;
    sample_count = samples.size();
    language = params.language;
    return TranscriptionResult{.text = "ok"};
  }
  int calls = 0;
  std::size_t sample_count = 0;
  std::optional<std::string> language;
};

TEST(SpeechEngine, TranscribeFileReadsTheWavAndPassesTheParametersOn) {
  testing::TempDir dir;
  const auto path = dir / "speech.wav";
  testing::make_speech_wav("one two", path);
  RecordingEngine engine;
  const auto result = engine.transcribe_file(path, SpeechParams{.language = "ja"});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->text, "ok");
  EXPECT_EQ(engine.calls, 1);
  // The count matches the test helper's own reader, so every sample in the file reaches
  // transcribe_samples.
  EXPECT_EQ(engine.sample_count, testing::read_wav_mono(path).size());
  EXPECT_EQ(engine.language, "ja");
}

TEST(SpeechEngine, TranscribeFileReturnsReadErrorsWithoutRunningTheModel) {
  testing::TempDir dir;
  const auto path = dir / "stereo.wav";
  testing::make_speech_wav("one two", path, 44100, 2);
  RecordingEngine engine;
  const auto result = engine.transcribe_file(path, {});
  ASSERT_FALSE(result);
  // The stereo 44.1 kHz file fails on its channel count first, with the same text read_wav_samples
  // gives.
  EXPECT_EQ(result.error(), EngineError::Audio("Expected 1 channels, found 2"));
  // Zero calls show that the read error returned before transcribe_samples.
  EXPECT_EQ(engine.calls, 0);
}

}  // namespace
}  // namespace tamberly::speech
