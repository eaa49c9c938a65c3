// The SenseVoice engine on tiny generated networks whose logits are scripted: the standard model
// spells "I don't" and a Japanese greeting after its four tags; the echo model spells the number of
// stacked frames, the language id and the text-normalisation id it was given as "<len=N>",
// "<lang=N>" and "<itn=N>"; the Nano model has one input and Base64 tokens.
#include "speech/onnx/sense_voice.h"

#include "log_capture.h"
#include "test_env.h"
#include "test_models.h"

#include <gtest/gtest.h>

namespace tamberly::speech::onnx {
namespace {

// Uses EXPECT_TRUE rather than ASSERT_TRUE because ASSERT_* macros can only return from void
// functions. A failed load still marks the test failed and returns nullptr, so each caller's
// ASSERT_TRUE(engine) stops the test there.
std::unique_ptr<SenseVoiceEngine> load_model(const std::string& name) {
  auto engine = SenseVoiceEngine::load(testing::tiny_sense_voice_model_dir(name));
  // The streamed message is only evaluated when the expectation fails, so error() is read only
  // when the load really failed.
  EXPECT_TRUE(engine.has_value()) << name << ": " << engine.error().message();
  return engine ? std::move(*engine) : nullptr;
}

std::vector<float> quiet_noise(std::size_t count) {
  std::vector<float> samples(count);
  // Deterministic quiet samples: (i * 7919) % 200 lies in 0..199, so every value falls between 0
  // and 0.00995; what matters to these tests is how many samples there are.
  for (std::size_t i = 0; i < count; ++i) samples[i] = 0.01f * static_cast<float>((i * 7919) % 200) / 200.0f;
  return samples;
}

TEST(SenseVoice, ScriptedLogitsGiveTheTextAndOneSegmentPerKeptToken) {
  auto engine = load_model("standard");
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->form(), SenseVoiceForm::Standard);
  // Default SpeechParams with one second of samples; the standard model's text comes from its
  // scripted logits.
  const auto result = engine->transcribe_samples(quiet_noise(16000), {});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  // " I" " don" " '" "t" " こんにちは": joined, trimmed, and the blank before the apostrophe removed;
  // the four tags and the repeat of the greeting leave no trace.
  EXPECT_EQ(result->text, "I don't こんにちは");
  ASSERT_TRUE(result->segments.has_value());
  // Segments keep the raw token pieces with their U+2581 word mark, which the joined text shows as
  // a blank; the starts step by 0.06 s.
  const std::vector<std::pair<std::string, float>> expected{
      {"\u2581I", 0.06f}, {"\u2581don", 0.12f}, {"\u2581'", 0.18f}, {"t", 0.24f}, {"\u2581こんにちは", 0.30f}};
  ASSERT_EQ(result->segments->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& segment = (*result->segments)[i];
    EXPECT_EQ(segment.text, expected[i].first);
    EXPECT_FLOAT_EQ(segment.start, expected[i].second);
    // Each segment ends where the next one starts, and the last ends at 0.36, one 0.06 step after
    // its start.
    EXPECT_FLOAT_EQ(segment.end, i + 1 < expected.size() ? expected[i + 1].second : 0.36f);
  }
}

TEST(SenseVoice, TooLittleAudioGivesEmptyTextWithoutRunningTheNetwork) {
  auto engine = load_model("echo");
  ASSERT_TRUE(engine);
  // 400 + 6 * 160 = 1360 samples make the first stacked row.
  for (std::size_t count : {0u, 399u, 1359u}) {
    // All three counts lie below 1360, so not even one stacked row can be formed; 0 also covers an
    // empty span.
    const auto result = engine->transcribe(quiet_noise(count), "auto");
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // Equal to a default-constructed TranscriptionResult: had the echo model run, the text would
    // spell a <len=...> tag.
    EXPECT_EQ(*result, TranscriptionResult{}) << count << " samples";
  }
  const auto one_row = engine->transcribe(quiet_noise(1360), "auto");
  ASSERT_TRUE(one_row.has_value()) << one_row.error().message();
  // At exactly 1360 samples the echo model runs and reports a single stacked row.
  EXPECT_EQ(one_row->text, "<len=1>");
}

TEST(SenseVoice, SendsTheLanguageIdTheFrameCountAndTextNormalisation) {
  auto engine = load_model("echo");
  ASSERT_TRUE(engine);
  struct Case {
    std::optional<std::string> language;
    std::string text;
  };
  // One second: 98 filterbank frames, 16 stacked rows.
  for (const auto& [language, text] :
       {Case{std::nullopt, "<len=16><lang=0><itn=14>"}, Case{"ja", "<len=16><lang=11><itn=14>"},
        Case{"yue", "<len=16><lang=7><itn=14>"}, Case{"", "<len=16><lang=0><itn=14>"}}) {
    // An absent language is looked up as "auto", as the zh-en-only test's error shows, and the
    // default table gives it id 0, the same id as the empty string. The text-normalisation id
    // stays 14 in every case.
    const auto result = engine->transcribe_samples(quiet_noise(16000), {.language = language});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->text, text) << language.value_or("(absent)");
  }
  const auto unknown = engine->transcribe_samples(quiet_noise(16000), {.language = "fr"});
  ASSERT_FALSE(unknown.has_value());
  // A code missing from the table fails as a Config error that names the code.
  EXPECT_EQ(unknown.error(), EngineError::Config("Unknown language: fr"));
  // A failed call leaves the engine usable.
  EXPECT_TRUE(engine->transcribe(quiet_noise(16000), "en").has_value());
}

TEST(SenseVoice, LanguageKeysInTheModelReplaceTheDefaultTable) {
  auto engine = load_model("zh-en-only");
  ASSERT_TRUE(engine);
  // This model carries its own language keys, so "en" maps to 4 here and "auto" is not known at
  // all.
  const auto english = engine->transcribe(quiet_noise(16000), "en");
  ASSERT_TRUE(english.has_value()) << english.error().message();
  EXPECT_EQ(english->text, "<len=16><lang=4><itn=14>");
  // Empty params look up "auto", which this model's table lacks.
  EXPECT_EQ(engine->transcribe_samples(quiet_noise(16000), {}).error(), EngineError::Config("Unknown language: auto"));
  // An empty code sends id 0 without asking the table.
  const auto empty_code = engine->transcribe(quiet_noise(16000), "");
  ASSERT_TRUE(empty_code.has_value()) << empty_code.error().message();
  EXPECT_EQ(empty_code->text, "<len=16><lang=0><itn=14>");
}

TEST(SenseVoice, ValidLengthBeyondTheReturnedFramesIsCut) {
  // Ten seconds make 166 stacked rows; the network returns at most 64 frames.
  auto engine = load_model("standard");
  ASSERT_TRUE(engine);
  // The text matches the one-second run, so the longer valid length is cut to the frames the
  // network returned instead of causing an error.
  const auto result = engine->transcribe(quiet_noise(160000), "auto");
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->text, "I don't こんにちは");
}

TEST(SenseVoice, NanoModelRunsWithOneInputAndDecodesBase64Tokens) {
  // Capture starts before the load, so the messages written while loading are recorded.
  testing::LogCapture logs;
  auto engine = load_model("nano");
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->form(), SenseVoiceForm::Nano);
  EXPECT_TRUE(logs.contains("FunASR Nano model detected, applying base64 decode to tokens"));
  EXPECT_TRUE(logs.contains("is_nano=true"));
  // The language is ignored, even one no table holds; nothing is dropped from the front.
  const auto result = engine->transcribe_samples(quiet_noise(16000), {.language = "fr"});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  // Two pieces survive here, against five for the standard model.
  EXPECT_EQ(result->text, "I こんにちは");
  ASSERT_TRUE(result->segments.has_value());
  ASSERT_EQ(result->segments->size(), 2u);
  EXPECT_EQ((*result->segments)[1].text, "\u2581こんにちは");
  // The first segment spans 0.06 to 0.18, two steps of 0.06, and the second ends at 0.24.
  EXPECT_FLOAT_EQ((*result->segments)[0].start, 0.06f);
  EXPECT_FLOAT_EQ((*result->segments)[0].end, 0.18f);
  EXPECT_FLOAT_EQ((*result->segments)[1].end, 0.24f);
}

TEST(SenseVoice, ModelsTheEngineCannotRunAreRefusedAtLoad) {
  struct Case {
    std::string model;
    EngineError::Kind kind;
    std::string text_start;
  };
  // Every case fails as Config. The text is matched by prefix because parse failures append the
  // parser's own detail after ": ".
  const std::vector<Case> cases{
      {"no-vocab-size", EngineError::Kind::Config, "Missing required metadata key: vocab_size"},
      {"nano-no-vocab-size", EngineError::Kind::Config, "Missing required metadata key: vocab_size"},
      {"bad-without-itn", EngineError::Kind::Config, "failed to parse 'without_itn': "},
      {"bad-float", EngineError::Kind::Config, "failed to parse 'inv_stddev': "},
      {"shift-zero", EngineError::Kind::Config, "lfr_window_shift must be at least 1"},
      {"short-cmvn", EngineError::Kind::Config, "CMVN vectors hold 80 and 560 values"},
      {"one-input", EngineError::Kind::Config, "the network has 1 inputs"},
  };
  for (const auto& c : cases) {
    const auto engine = SenseVoiceEngine::load(testing::tiny_sense_voice_model_dir(c.model));
    ASSERT_FALSE(engine.has_value()) << c.model;
    EXPECT_EQ(engine.error().kind(), c.kind) << c.model;
    EXPECT_TRUE(engine.error().text().starts_with(c.text_start)) << c.model << ": " << engine.error().text();
  }
}

TEST(SenseVoice, MissingFilesAreReportedByPath) {
  testing::TempDir dir;
  auto engine = SenseVoiceEngine::load(dir.path());
  EXPECT_EQ(engine.error(), EngineError::ModelNotFound((dir / "model.onnx").string()));

  // A file named model.int8.onnx satisfies the model lookup, since the next missing file reported
  // is tokens.txt.
  std::filesystem::copy_file(testing::tiny_sense_voice_model_dir("standard") / "model.onnx", dir / "model.int8.onnx");
  engine = SenseVoiceEngine::load(dir.path());
  EXPECT_EQ(engine.error(), EngineError::ModelNotFound((dir / "tokens.txt").string()));

  // A directory where tokens.txt should be passes the presence check but cannot be read, giving an
  // Io error rather than ModelNotFound.
  std::filesystem::create_directory(dir / "tokens.txt");
  engine = SenseVoiceEngine::load(dir.path());
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().kind(), EngineError::Kind::Io);
}

TEST(SenseVoice, LoadLogsTheModelAndItsMetadata) {
  testing::LogCapture logs;
  ASSERT_TRUE(load_model("standard"));
  const auto model = (testing::tiny_sense_voice_model_dir("standard") / "model.onnx").string();
  EXPECT_TRUE(logs.contains(fmt::format("Loading SenseVoice model from \"{}\"...", model)));
  // The log quotes the model path, lists the input names in order and then reports the metadata
  // read at load.
  EXPECT_TRUE(logs.contains(R"(Model inputs: ["x", "x_length", "language", "text_norm"])"));
  EXPECT_TRUE(logs.contains("Model metadata: vocab_size=220, lfr_window_size=7, lfr_window_shift=6, is_nano=false"));
}

TEST(SenseVoice, EngineInfoDescribesSenseVoice) {
  auto engine = load_model("standard");
  ASSERT_TRUE(engine);
  // The info is fixed for the engine: five language codes, 16 kHz and offline.
  EXPECT_EQ(engine->engine_info(), (EngineInfo{.name = "SenseVoice",
                                               .id = "sense_voice",
                                               .languages = {"zh", "en", "ja", "ko", "yue"},
                                               .sample_rate = 16000,
                                               .runs_offline = true}));
}

}  // namespace
}  // namespace tamberly::speech::onnx
