// The offline engine with the engines the factory opens: a generated Whisper model transcribes, a
// corrupt model file fails with a clear error and leaves the engine ready for another model, and
// each engine type opens its generated model with its own engine.
#include "services/offline_engine.h"
#include "services/speech_engine_factory.h"

#include "recording_events.h"
#include "test_env.h"
#include "test_models.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace tamberly::services {
namespace {

using nlohmann::json;

TEST(OfflineEngineWithWhisper, CorruptModelFailsClearlyAndAnotherModelStillTranscribes) {
  testing::TempDir dir;
  const auto model_size = std::filesystem::file_size(testing::tiny_whisper_model_path());
  std::filesystem::copy_file(testing::tiny_whisper_model_path(), dir / "ggml-cut.bin");
  std::filesystem::resize_file(dir / "ggml-cut.bin", model_size / 3);
  testing::make_speech_wav("hello there, this is offline dictation", dir / "speech.wav");

  const auto events = std::make_shared<testing::RecordingEvents>();
  OfflineTranscriptionEngine engine(OfflineEngineOptions{.events = events, .watcher = IdleWatcher::None});
  OfflineTranscriptionRequest request{.model_id = "cut",
                                      .engine_type = models::EngineType::Whisper,
                                      .model_path = dir / "ggml-cut.bin",
                                      .samples = testing::read_wav_mono(dir / "speech.wav"),
                                      .language = "en",
                                      .initial_prompt = "Tamberly"};

  const auto failed = engine.run_offline_transcription(request);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "モデルのロードに失敗しました: Whisperモデルのロードに失敗: inference error: Failed to create a new "
            "whisper context.");
  EXPECT_EQ(events->payloads("model-state-changed").back()["eventType"], "loading_failed");

  request.model_id = "tiny";
  request.model_path = testing::tiny_whisper_model_path();
  const auto text = engine.run_offline_transcription(request);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(engine.model_status(), (models::ModelStatus{.loaded_model_id = "tiny", .is_loaded = true}));
  EXPECT_EQ(events->payloads("model-state-changed").back(),
            (json{{"eventType", "loading_completed"}, {"modelId", "tiny"}, {"error", nullptr}}));
}

TEST(OfflineEngineWithEveryEngine, EachCatalogEngineTypeTranscribesAndReplacesThePreviousModel) {
  testing::TempDir dir;
  testing::make_speech_wav("one model after the other", dir / "speech.wav");
  const auto samples = testing::read_wav_mono(dir / "speech.wav");
  const auto events = std::make_shared<testing::RecordingEvents>();
  OfflineTranscriptionEngine engine(OfflineEngineOptions{.events = events, .watcher = IdleWatcher::None});

  const struct {
    const char* model_id;
    models::EngineType type;
    std::filesystem::path path;
    const char* language;
  } catalog_models[] = {
      {"whisper", models::EngineType::Whisper, testing::tiny_whisper_model_path(), "en"},
      {"sense-voice", models::EngineType::SenseVoice, testing::tiny_sense_voice_model_dir("standard"), "auto"},
      {"parakeet", models::EngineType::Parakeet, testing::tiny_parakeet_model_dir("standard"), "en"},
  };
  for (const auto& model : catalog_models) {
    const auto text = engine.run_offline_transcription({.model_id = model.model_id,
                                                        .engine_type = model.type,
                                                        .model_path = model.path,
                                                        .samples = samples,
                                                        .language = model.language,
                                                        .initial_prompt = std::nullopt});
    ASSERT_TRUE(text) << model.model_id << ": " << text.error().message();
    EXPECT_EQ(engine.model_status(), (models::ModelStatus{.loaded_model_id = model.model_id, .is_loaded = true}));
    EXPECT_EQ(events->payloads("model-state-changed").back(),
              (json{{"eventType", "loading_completed"}, {"modelId", model.model_id}, {"error", nullptr}}));
  }
  EXPECT_EQ(events->payloads("model-state-changed").size(), 6u);
}

TEST(SpeechEngineFactory, OpensEachEngineTypeWithItsEngine) {
  const struct {
    models::EngineType type;
    std::filesystem::path model;
    const char* engine_id;
  } engines[] = {
      {models::EngineType::Whisper, testing::tiny_whisper_model_path(), "whisper"},
      {models::EngineType::SenseVoice, testing::tiny_sense_voice_model_dir("standard"), "sense_voice"},
      {models::EngineType::Parakeet, testing::tiny_parakeet_model_dir("standard"), "parakeet"},
  };
  for (const auto& wanted : engines) {
    const auto engine = load_speech_engine(wanted.type, wanted.model);
    ASSERT_TRUE(engine) << engine.error().message();
    EXPECT_EQ((*engine)->engine_info().id, wanted.engine_id);
  }
  // Another type's model is no model for an engine.
  EXPECT_FALSE(load_speech_engine(models::EngineType::SenseVoice, testing::tiny_parakeet_model_dir("standard")));
  EXPECT_FALSE(load_speech_engine(models::EngineType::Parakeet, testing::tiny_sense_voice_model_dir("standard")));
  EXPECT_FALSE(load_speech_engine(models::EngineType::Whisper, testing::tiny_sense_voice_model_dir("standard")));
}

}  // namespace
}  // namespace tamberly::services
