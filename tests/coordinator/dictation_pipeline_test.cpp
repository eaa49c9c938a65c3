/*
 * Tests DictationPipeline, which takes recorded samples and the DictationInputs read from the
 * database and secret store. It transcribes online through a fake OpenAI-style HTTP server or
 * offline through a fake engine, then passes the text on to a translation step and a format step.
 * The fixture builds a real database with the seeded format categories, a temporary models folder
 * and a resources folder holding a hallucination phrase list, and answers the transcription
 * endpoint by default. Every run creates a new pipeline and reads its inputs again, so a setting
 * changed in a test applies to the next run. The tests cover category overrides, connecting ahead
 * in prepare, failure texts, instructions for newer models and the program's real language-model
 * steps.
 */
#include "coordinator/dictation_pipeline.h"

#include "coordinator/format_step.h"
#include "coordinator/translation_step.h"

#include "../db/db_test_util.h"
#include "connection_counter.h"
#include "db/dictionary_repo.h"
#include "db/format_category_repo.h"
#include "db/rules_repo.h"
#include "fake_http_server.h"
#include "log_capture.h"
#include "memory_secret_store.h"
#include "pipeline_fakes.h"
#include "services/model_catalog.h"
#include "services/settings_service.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tamberly::coordinator {
namespace {

using nlohmann::json;
using tamberly::testing::FakeHttpServer;
using tamberly::testing::FakeResponse;
using tamberly::testing::LogCapture;
using tamberly::testing::MemorySecretStore;
using tamberly::testing::TempDir;
using testing::FakeFormatStep;
using testing::FakeOfflineEngine;
using testing::FakeTranslationStep;

// 16,000 samples per second for two seconds gives 32,000 samples, which matches kDurationMs. The
// upload test reads the WAV back and expects exactly this count at 16000 Hz.
constexpr std::size_t kSamples = 16'000 * 2;  // two seconds
constexpr std::uint64_t kDurationMs = 2'000;

class DictationPipelineTest : public ::testing::Test {
 protected:
  DictationPipelineTest() {
    database_ = db::testing::open_or_fail(dir_ / "Tamberly.db");
    auto secrets = std::make_shared<MemorySecretStore>();
    secrets->put("openai-api-key", "sk-test-pipeline");
    secrets_ = secrets;
    services_.openai.base_url = server_.base_url();
    services_.models_dir = dir_ / "models";
    services_.offline_engine = engine_;
    // Resolves every relative resource path under the temporary directory, so the phrase file
    // written below is found there.
    services_.resolve_resource = [root = dir_.path()](const std::filesystem::path& relative) {
      return std::expected<std::filesystem::path, std::string>(root / relative);
    };
    services_.translation = translation_;
    services_.format = format_;

    std::filesystem::create_directories(dir_ / "models");
    std::filesystem::create_directories(dir_ / "resources");
    // The offline filter test depends on the Japanese phrase being in this list.
    std::ofstream(dir_ / "resources/hallucination_phrases.json")
        << R"({"ja": ["ご視聴ありがとうございました"], "en": ["Thanks for watching"]})";
    // A default transcript, so tests that do not configure the server still get an answer from it.
    answer_online("てんばりーで話す");
  }

  void answer_online(const std::string& text) {
    server_.on("POST", "/v1/audio/transcriptions", FakeResponse::json(200, {{"text", text}}));
  }

  // The value is stored as its JSON text, so a string such as "offline" is saved quoted, as
  // update_setting would store it.
  void set(std::string_view key, const json& value) {
    auto guard = database_->lock();
    ASSERT_TRUE(services::set_setting(*guard, key, value.dump()));
  }

  void add_word(std::string_view reading, std::string_view display) {
    auto guard = database_->lock();
    ASSERT_TRUE(db::insert_dictionary_entry(*guard, reading, display));
  }

  void add_rule(std::string_view content) {
    auto guard = database_->lock();
    ASSERT_TRUE(db::insert_prompt_rule(*guard, content));
  }

  // Changes the seeded category `id`.
  void change_category(std::string_view id, const std::function<void(models::FormatCategory&)>& change) {
    // Loads every category, changes only the matching one and writes it back. An id that is not
    // among the seeded categories fails the test.
    auto guard = database_->lock();
    auto categories = db::load_format_categories(*guard);
    ASSERT_TRUE(categories);
    for (auto& category : *categories) {
      if (category.id != id) continue;
      change(category);
      ASSERT_TRUE(db::update_format_category(*guard, category));
      return;
    }
    FAIL() << "no category " << id;
  }

  // Creates the catalog's path for the model: a directory for directory models, otherwise a small
  // file. The content does not matter because the engine is fake.
  void download(std::string_view model_id) {
    const auto* entry = services::find_catalog_entry(model_id);
    ASSERT_NE(entry, nullptr);
    const auto path = services::model_path(services_.models_dir, *entry);
    if (entry->is_directory) {
      std::filesystem::create_directories(path);
    } else {
      std::ofstream(path) << "model";
    }
  }

  // What the dictation's start does while the user speaks.
  void prepare(std::optional<RecordingContext> context = std::nullopt) {
    auto pipeline = DictationPipeline::create(services_);
    ASSERT_TRUE(pipeline) << pipeline.error();
    // prepare reads its inputs the same way run does, so both see the same settings and keys.
    DictationInputs inputs = read_dictation_inputs(*database_, *secrets_);
    inputs.context = std::move(context);
    (*pipeline)->prepare(inputs);
  }

  std::expected<PipelineResult, std::string> run(std::optional<RecordingContext> context = std::nullopt) {
    auto pipeline = DictationPipeline::create(services_);
    EXPECT_TRUE(pipeline) << pipeline.error();
    if (!pipeline) return std::unexpected(pipeline.error());
    // What the dictation reads before its stop.
    DictationInputs inputs = read_dictation_inputs(*database_, *secrets_);
    inputs.context = std::move(context);
    // The samples are a constant 0.05. Only their count is checked, through the uploaded WAV and
    // the engine request.
    return (*pipeline)->run(std::vector<float>(kSamples, 0.05F), inputs, kDurationMs);
  }

  static RecordingContext context_for(std::string category_id) {
    return RecordingContext{.process_name = "thunderbird", .window_title = "受信トレイ", .category_id = category_id};
  }

  TempDir dir_;
  FakeHttpServer server_;
  std::shared_ptr<FakeOfflineEngine> engine_ = std::make_shared<FakeOfflineEngine>();
  std::shared_ptr<FakeTranslationStep> translation_ = std::make_shared<FakeTranslationStep>();
  std::shared_ptr<FakeFormatStep> format_ = std::make_shared<FakeFormatStep>();
  std::shared_ptr<db::Database> database_;
  std::shared_ptr<platform::ISecretStore> secrets_;
  PipelineServices services_;
};

TEST_F(DictationPipelineTest, OnlineRunUploadsTheRecordingAndCarriesTheTextThroughEveryStep) {
  // Two dictionary entries in insertion order. The prompt sent with the upload lists their display
  // forms oldest first.
  add_word("てんばりー", "Tamberly");
  add_word("おんせい", "音声入力");
  set("translation_prompts", json::array({"丁寧に"}));
  LogCapture logs;

  const auto result = run();

  ASSERT_TRUE(result) << result.error();
  // The server answered "てんばりーで話す". The reading てんばりー is replaced by its display form, and
  // FakeFormatStep prefixes the text it is given with "formatted:".
  EXPECT_EQ(*result, (PipelineResult{.original_text = "Tamberlyで話す",
                                     .output_text = "formatted:Tamberlyで話す",
                                     .transcription_language = "ja",
                                     .transcription_mode = "online",
                                     .transcription_model = "whisper-1",
                                     .translated_text = std::nullopt,
                                     .output_language = std::nullopt,
                                     .duration_ms = kDurationMs}));

  const auto request = server_.last_request();
  const auto* file = request.part("file");
  ASSERT_NE(file, nullptr);
  const std::filesystem::path upload = dir_ / "upload.wav";
  // The multipart file part is written to disk so the WAV reader can check its sample count and
  // rate.
  std::ofstream(upload, std::ios::binary) << file->content;
  int rate_hz = 0;
  EXPECT_EQ(tamberly::testing::read_wav_mono(upload, &rate_hz).size(), kSamples);
  EXPECT_EQ(rate_hz, 16000);
  EXPECT_EQ(request.part("model")->content, "whisper-1");
  EXPECT_EQ(request.part("language")->content, "ja");
  EXPECT_EQ(request.part("prompt")->content, "Tamberly, 音声入力");  // display forms, oldest first
  // whisper-1 gets no instructions part. Newer models do, as a later test shows.
  EXPECT_EQ(request.part("instructions"), nullptr);

  ASSERT_EQ(translation_->calls.size(), 1U);
  EXPECT_EQ(translation_->calls[0].text, "Tamberlyで話す");
  EXPECT_EQ(translation_->calls[0].transcription_language, "ja");
  // The translation prompts reach the translation step as JSON text, not as a list.
  EXPECT_EQ(translation_->calls[0].translation_prompts, R"(["丁寧に"])");
  ASSERT_EQ(format_->calls.size(), 1U);
  EXPECT_EQ(format_->calls[0].input, "Tamberlyで話す");
  EXPECT_EQ(format_->calls[0].context_category_id, std::nullopt);
  // No rules were added, so the format step gets the five seeded categories and no category id for
  // this run.
  EXPECT_EQ(format_->calls[0].categories, 5U);  // the seeded ones

  EXPECT_TRUE(logs.contains("パイプライン設定解決: mode=online, translation=false, output_lang=en, override=none"));
  // The counts are characters: "てんばりーで話す" has 8, and after the replacement "Tamberlyで話す" has 8 + 3
  // = 11.
  EXPECT_TRUE(logs.contains("後処理完了: 8 → 11 文字"));
  // An online run never touches the offline engine.
  EXPECT_EQ(engine_->requests.size(), 0U);
}

// The category turns offline mode, translation and German output on for this dictation only. The
// user's settings stay online.
TEST_F(DictationPipelineTest, CategoryOverridesSwitchItsDictationToOfflineAndToAnotherLanguage) {
  change_category("email", [](models::FormatCategory& category) {
    category.name = "メール";
    category.overrides = models::CategoryOverrides{.transcription_mode = "offline",
                                                   .offline_model = "whisper-base",
                                                   .translation_enabled = true,
                                                   .output_language = "de"};
  });
  // Puts whisper-base's file (ggml-base.bin, as the request path shows) in the models folder so
  // the override's model is found.
  download("whisper-base");
  add_word("きょう", "今日");
  engine_->answer = [](const services::OfflineTranscriptionRequest&) {
    return core::AppResult<std::string>("きょうの予定");
  };
  // The fake translation's fixed outcome. Its output language must show up in the result.
  translation_->result = TranslationOutcome{.translated_text = "Der Plan für heute", .output_language = "de"};
  LogCapture logs;

  const auto result = run(context_for("email"));

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(server_.request_count(), 0U);  // the user's online mode does not apply here
  ASSERT_EQ(engine_->requests.size(), 1U);
  const auto& request = engine_->requests[0];
  EXPECT_EQ(request.model_id, "whisper-base");
  EXPECT_EQ(request.engine_type, models::EngineType::Whisper);
  EXPECT_EQ(request.model_path, services_.models_dir / "ggml-base.bin");
  EXPECT_EQ(request.samples.size(), kSamples);
  EXPECT_EQ(request.language, "ja");
  // The offline engine gets the dictionary's display forms as its initial prompt. The single entry
  // gives "今日".
  EXPECT_EQ(request.initial_prompt, "今日");

  // The dictionary replacement also applies to offline transcripts: "きょうの予定" becomes "今日の予定".
  EXPECT_EQ(result->original_text, "今日の予定");
  EXPECT_EQ(result->transcription_mode, "offline");
  EXPECT_EQ(result->transcription_model, "whisper-base");
  EXPECT_EQ(result->translated_text, "Der Plan für heute");
  EXPECT_EQ(result->output_language, "de");
  EXPECT_EQ(result->output_text, "formatted:Der Plan für heute");  // the translation is what gets formatted
  EXPECT_EQ(result->duration_ms, kDurationMs);

  ASSERT_EQ(translation_->calls.size(), 1U);
  EXPECT_TRUE(translation_->calls[0].config.translation_enabled);
  EXPECT_EQ(translation_->calls[0].config.output_language, "de");
  EXPECT_EQ(format_->calls[0].context_category_id, "email");
  EXPECT_TRUE(logs.contains("パイプライン設定解決: mode=offline, translation=true, output_lang=de, override=メール"));
}

// One row: the user's mode, the "email" category's optional override, and whether prepare is
// expected to connect.
struct PrepareCase {
  std::string user_mode;
  std::optional<std::string> email_mode;  // the "email" category's override
  bool connects = false;
  friend void PrintTo(const PrepareCase& c, std::ostream* os) {
    *os << c.user_mode << " / email: " << c.email_mode.value_or("-");
  }
};

class PrepareTest : public DictationPipelineTest, public ::testing::WithParamInterface<PrepareCase> {};

// The mode the run will use (the category's override first) decides whether the transcription
// service is connected to ahead: with a HEAD that carries no key.
TEST_P(PrepareTest, AnOnlineDictationConnectsToTheServiceWhileTheUserSpeaks) {
  set("transcription_mode", GetParam().user_mode);
  // Only the rows with an override change the category; the others leave it with no transcription
  // override.
  if (GetParam().email_mode) {
    change_category("email", [&](models::FormatCategory& category) {
      category.overrides = models::CategoryOverrides{.transcription_mode = *GetParam().email_mode};
    });
  }
  prepare(context_for("email"));
  const auto requests = server_.requests();
  // A connection is expected only when the mode in effect, the override before the user's mode, is
  // online. The four rows cover both user modes, each with no override and with the opposite one.
  ASSERT_EQ(requests.size(), GetParam().connects ? 1U : 0U);
  if (GetParam().connects) {
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_FALSE(requests[0].header("Authorization").has_value());
  }
}

// Names each case after the user mode and the override, for example "offline_online".
INSTANTIATE_TEST_SUITE_P(
    Modes, PrepareTest,
    ::testing::Values(PrepareCase{"online", std::nullopt, true}, PrepareCase{"offline", std::nullopt, false},
                      PrepareCase{"online", "offline", false}, PrepareCase{"offline", "online", true}),
    [](const auto& info) { return info.param.user_mode + "_" + info.param.email_mode.value_or("none"); });

// The counter sits between the client and the server and counts accepted TCP connections. Two
// dictations make four requests, a HEAD from each prepare and each upload, and the shared
// connection pool carries all four over one connection.
TEST_F(DictationPipelineTest, APreparedRunUploadsOnTheConnectionOpenedAhead) {
  tamberly::testing::ConnectionCounter counter(server_.port());
  services_.openai.base_url = counter.base_url();
  services_.openai.connections = std::make_shared<external::HttpConnectionPool>();
  for (int dictation = 0; dictation < 2; ++dictation) {
    prepare();
    const auto result = run();
    ASSERT_TRUE(result) << result.error();
  }
  EXPECT_EQ(server_.request_count(), 4U);
  EXPECT_EQ(counter.accepted(), 1U);
}

// The category asks for whisper-small, but only the user's model is on disk. The run must check
// the overridden model, not the user's.
TEST_F(DictationPipelineTest, OverriddenOfflineModelIsCheckedOnDiskAgain) {
  change_category("chat", [](models::FormatCategory& category) {
    category.overrides = models::CategoryOverrides{.transcription_mode = "offline", .offline_model = "whisper-small"};
  });
  download("whisper-large-v3-turbo");  // the user's model is there, the category's is not

  const auto result = run(context_for("chat"));

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "オフラインモデルがダウンロードされていません: whisper-small");
  // The run stops at the missing model, before transcription and translation.
  EXPECT_TRUE(engine_->requests.empty());
  EXPECT_TRUE(translation_->calls.empty());
}

// Two cases fall back to the user's online settings. The first is a category id that no longer
// exists, which logs no override. The second is a mode spelled "Offline", which is not taken as
// offline but is reported as stored.
TEST_F(DictationPipelineTest, UnknownCategoriesAndOtherModeSpellingsRunOnlineWithTheUserSettings) {
  change_category("email", [](models::FormatCategory& category) {
    category.overrides = models::CategoryOverrides{.transcription_mode = "offline"};
  });
  LogCapture logs;
  // The category was deleted after the recording started.
  ASSERT_TRUE(run(context_for("deleted-category")));
  EXPECT_TRUE(logs.contains("override=none"));

  set("transcription_mode", "Offline");
  const auto capitalised = run();
  ASSERT_TRUE(capitalised) << capitalised.error();
  EXPECT_EQ(capitalised->transcription_mode, "Offline");
  EXPECT_EQ(capitalised->transcription_model, "whisper-1");
  // Both runs uploaded to the server.
  EXPECT_EQ(server_.request_count(), 2U);
  EXPECT_TRUE(engine_->requests.empty());
}

TEST_F(DictationPipelineTest, OnlyOfflineTranscriptsGoThroughTheHallucinationFilter) {
  answer_online("ご視聴ありがとうございました");
  const auto online = run();
  ASSERT_TRUE(online) << online.error();
  // Online transcripts keep a listed phrase unchanged.
  EXPECT_EQ(online->original_text, "ご視聴ありがとうございました");

  set("transcription_mode", "offline");
  set("offline_model", "sensevoice-small");
  download("sensevoice-small");
  engine_->answer = [](const services::OfflineTranscriptionRequest&) {
    return core::AppResult<std::string>(" 会議は以上です。ご視聴ありがとうございました ");
  };
  const auto offline = run();
  ASSERT_TRUE(offline) << offline.error();
  EXPECT_EQ(engine_->requests.back().engine_type, models::EngineType::SenseVoice);
  EXPECT_EQ(engine_->requests.back().model_path, services_.models_dir / "sense-voice-int8");
  // The offline answer ends with the listed phrase after some other text, yet the whole transcript
  // comes out empty. Formatting still runs on the empty string.
  EXPECT_EQ(offline->original_text, "");
  EXPECT_EQ(offline->output_text, "formatted:");
}

TEST_F(DictationPipelineTest, OfflineFailuresEndTheRunWithTheirOwnTexts) {
  set("transcription_mode", "offline");
  set("offline_model", "parakeet-v3");
  // The catalog has no entry for this id, so the run ends with an unknown-model text before the
  // engine is called.
  EXPECT_EQ(run().error(), "不明なモデルID: parakeet-v3");

  set("offline_model", "whisper-tiny");
  download("whisper-tiny");
  engine_->answer = [](const services::OfflineTranscriptionRequest&) {
    return core::AppResult<std::string>(std::unexpected(core::AppError::ModelLoad("壊れたファイル")));
  };
  // An AppError from the engine becomes its display text, with the model-load prefix in front of
  // the engine's message.
  EXPECT_EQ(run().error(), "モデルのロードに失敗しました: 壊れたファイル");

  engine_->answer = [](const services::OfflineTranscriptionRequest&) -> core::AppResult<std::string> {
    throw std::runtime_error("bad_alloc in decoder");
  };
  // An exception thrown inside the engine is caught and turned into an error text instead of
  // leaving run.
  EXPECT_EQ(run().error(), "オフライン文字起こしタスクがパニック: bad_alloc in decoder");

  // None of the three failures reaches translation or formatting.
  EXPECT_TRUE(translation_->calls.empty());
  EXPECT_TRUE(format_->calls.empty());
}

TEST_F(DictationPipelineTest, OnlineFailuresAreTheErrorsDisplayText) {
  secrets_ = std::make_shared<MemorySecretStore>();
  // An empty secret store gives the missing-key text before any request is made.
  EXPECT_EQ(run().error(), "APIキーが未設定です");

  // A local port with no listener, so the upload fails at connect and the network error text is
  // returned.
  services_.openai.base_url = "http://127.0.0.1:" + std::to_string(tamberly::testing::unused_local_port());
  secrets_ = std::make_shared<MemorySecretStore>();
  static_cast<MemorySecretStore&>(*secrets_).put("openai-api-key", "sk-x");
  EXPECT_TRUE(run().error().starts_with("ネットワークエラー: ネットワーク接続エラー: "));
  EXPECT_TRUE(translation_->calls.empty());
}

TEST_F(DictationPipelineTest, AFailedTranslationEndsTheRunBeforeFormatting) {
  // The step's error text is returned unchanged as the run's error.
  translation_->result = std::unexpected(std::string("翻訳エラー: Chat API エラー (HTTP 500 Internal Server Error): "));
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "翻訳エラー: Chat API エラー (HTTP 500 Internal Server Error): ");
  EXPECT_TRUE(format_->calls.empty());
}

// A newer transcription model gets an instructions part built from a fixed preamble, the prompt
// rules and the category's format prompt as bullet lines. The prompt's trailing newline does not
// appear in it.
TEST_F(DictationPipelineTest, NewerModelsGetTheRulesAndTheCategoryPromptAsInstructions) {
  set("online_model", "gpt-4o-mini-transcribe");
  set("format_enabled", true);
  add_rule("句読点を付ける");
  change_category("code", [](models::FormatCategory& category) { category.format_prompt = "識別子はそのまま\n"; });

  ASSERT_TRUE(run(context_for("code")));

  EXPECT_EQ(server_.last_request().part("instructions")->content,
            "Format the transcribed text according to these rules. Only apply the specified changes; do not alter "
            "anything else.\n\n- 句読点を付ける\n- 識別子はそのまま");
  // The same rule also reaches the format step, as one rule.
  EXPECT_EQ(format_->calls[0].rules, 1U);
}

// A dictionary entry with an empty display gives an empty hint. The online upload leaves out the
// prompt part, while the offline engine gets "" as its initial prompt.
TEST_F(DictationPipelineTest, AnEmptyDisplayGivesAnEmptyHintThatIsNotSentButReachesTheOfflineEngine) {
  add_word("えーと", "");
  ASSERT_TRUE(run());
  EXPECT_EQ(server_.last_request().part("prompt"), nullptr);

  set("transcription_mode", "offline");
  download("whisper-large-v3-turbo");
  ASSERT_TRUE(run());
  EXPECT_EQ(engine_->requests.back().initial_prompt, std::optional<std::string>(""));

  // No entries at all: no hint.
  {
    auto guard = database_->lock();
    ASSERT_TRUE(db::clear_dictionary_entries(*guard));
  }
  ASSERT_TRUE(run());
  // With no entries at all, the offline engine gets no initial prompt, not an empty one.
  EXPECT_EQ(engine_->requests.back().initial_prompt, std::nullopt);
}

// The program's own translation and format steps, all requests answered by the one fake OpenAI server.
TEST_F(DictationPipelineTest, RealLanguageModelStepsTranslateThenFormatTheCleanedTranscript) {
  // Refuses every attempt to start a local language-model server, so only the OpenAI access
  // configured below can answer.
  class NoOllamaServer final : public services::IOllamaServer {
   public:
    core::AppResult<void> ensure_ollama_server() override {
      return std::unexpected(core::AppError::OllamaServer("not in this test"));
    }
  };
  const services::LanguageModelAccess access{.openai = services_.openai};
  services_.translation = std::make_shared<TranslationStep>(access, std::make_shared<NoOllamaServer>());
  services_.format = std::make_shared<FormatStep>(access);
  set("translation_enabled", true);
  set("format_enabled", true);
  add_rule("Capitalise the first word");
  add_word("てんばりー", "Tamberly");
  std::vector<std::string> chat_inputs;
  // One handler answers both chat calls and tells translation from formatting by the system
  // message. The translation answer carries surrounding whitespace on purpose.
  server_.on("POST", "/v1/chat/completions", [&](const tamberly::testing::RecordedRequest& request) {
    const json body = request.json();
    const std::string system = body["messages"][0]["content"];
    chat_inputs.push_back(body["messages"][1]["content"]);
    const bool translating = system.starts_with("You are a professional translator.");
    return FakeResponse::json(
        200,
        {{"choices", {{{"message", {{"content", translating ? " talk with Tamberly\n" : "Talk with Tamberly."}}}}}}});
  });

  const auto result = run();

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->original_text, "Tamberlyで話す");
  // The translator's " talk with Tamberly\n" is trimmed before it is stored and formatted.
  EXPECT_EQ(result->translated_text, "talk with Tamberly");
  EXPECT_EQ(result->output_language, "en");
  EXPECT_EQ(result->output_text, "Talk with Tamberly.");
  ASSERT_EQ(chat_inputs.size(), 2U);
  // The translation's input is the transcript after dictionary replacement, not the raw server
  // text.
  EXPECT_NE(chat_inputs[0].find("Tamberlyで話す"), std::string::npos);      // the cleaned transcript is translated
  EXPECT_NE(chat_inputs[1].find("talk with Tamberly"), std::string::npos);  // the translation is formatted
}

// Creation fails for a null format step and for a base URL that is not http.
TEST_F(DictationPipelineTest, CreationRefusesMissingServices) {
  auto services = services_;
  services.format = nullptr;
  EXPECT_FALSE(DictationPipeline::create(services));
  services = services_;
  services.openai.base_url = "ftp://x";
  EXPECT_FALSE(DictationPipeline::create(services));
}

}  // namespace
}  // namespace tamberly::coordinator
