/*
 * These tests cover transcribe_online against a local HTTP server, and
 * build_transcription_instructions. The fixture points the OpenAI config's base URL at that server
 * and puts the key in an in-memory secret store. It also registers a default 200 JSON answer for
 * the transcription route. Each test loads the key through load_openai_api_key and passes the
 * result in, so a missing key arrives as an error value rather than an empty string. Checks read
 * the server's last multipart request (headers, part order, part contents) and log lines captured
 * during the call.
 */
#include "coordinator/online_transcription.h"
#include "fake_http_server.h"
#include "log_capture.h"
#include "memory_secret_store.h"
#include "platform/keyring_store.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tamberly::coordinator {
namespace {

using tamberly::testing::FakeHttpServer;
using tamberly::testing::FakeResponse;
using tamberly::testing::LogCapture;
using tamberly::testing::MemorySecretStore;

// The key is distinctive so a test can check it appears in the Authorization header and can search
// error messages for it.
constexpr const char* kKey = "sk-test-online-0123456789";

class OnlineTranscription : public ::testing::Test {
 protected:
  // A test can register the same route again to replace this default answer, as the service-error
  // test does with a 401 and then a body lacking "text".
  OnlineTranscription() {
    openai.base_url = server.base_url();
    secrets.put("openai-api-key", kKey);
    server.on("POST", "/v1/audio/transcriptions", FakeResponse::json(200, {{"text", " テスト "}}));
  }

  // The key as the dictation reads it from the store before the stop.
  core::AppResult<std::string> key() { return platform::load_openai_api_key(secrets); }

  FakeHttpServer server;
  external::OpenAiConfig openai;
  MemorySecretStore secrets;
};

// 12,345 samples as 16-bit PCM take 24,690 bytes, and the 44-byte WAV header makes 24,734. That is
// both the file part's size and the number in the debug log. The returned text keeps its
// surrounding spaces, so no trimming happens here.
TEST_F(OnlineTranscription, UploadsTheRecordingAsSixteenKilohertzMonoWav) {
  LogCapture logs;
  const std::vector<float> samples(12'345, 0.1F);

  const auto text = transcribe_online(openai, key(), samples, "whisper-1", "ja", "Tamberly, 音声入力", std::nullopt);

  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, " テスト ");  // as it came
  const auto request = server.last_request();
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kKey);
  // Part order is fixed: file and model first, then language, response_format, and the prompt
  // last.
  EXPECT_EQ(request.part_names(), (std::vector<std::string>{"file", "model", "language", "response_format", "prompt"}));
  EXPECT_EQ(request.part("language")->content, "ja");
  EXPECT_EQ(request.part("prompt")->content, "Tamberly, 音声入力");
  const auto* file = request.part("file");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "audio.wav");
  EXPECT_EQ(file->content_type, "audio/wav");
  EXPECT_EQ(file->content.size(), 2 * samples.size() + 44);

  // Writes the uploaded bytes to a temporary file and decodes them, so the header's rate (16 kHz)
  // and the sample count are checked as a reader sees them.
  const tamberly::testing::TempDir dir;
  std::ofstream(dir / "upload.wav", std::ios::binary) << file->content;
  int rate_hz = 0;
  const auto uploaded = tamberly::testing::read_wav_mono(dir / "upload.wav", &rate_hz);
  EXPECT_EQ(rate_hz, 16000);
  EXPECT_EQ(uploaded.size(), samples.size());

  EXPECT_EQ(logs.count(spdlog::level::debug, "WAVエンコード完了: 24734 バイト"), 1U);
}

// Only the exact lowercase "auto" drops the language part. With no prompt given, the part list
// shrinks to file, model and response_format.
TEST_F(OnlineTranscription, AutomaticLanguageLetsTheServiceDetectIt) {
  LogCapture logs;
  ASSERT_TRUE(
      transcribe_online(openai, key(), std::vector<float>(8000), "whisper-1", "auto", std::nullopt, std::nullopt));
  EXPECT_EQ(server.last_request().part_names(), (std::vector<std::string>{"file", "model", "response_format"}));
  EXPECT_TRUE(logs.contains("Whisper API を呼び出します (model=whisper-1, language=auto, prompt=none"));

  // Any other code is sent exactly as the setting holds it.
  ASSERT_TRUE(
      transcribe_online(openai, key(), std::vector<float>(8000), "whisper-1", "Auto", std::nullopt, std::nullopt));
  // Capitalised "Auto" is not recognised as automatic and goes out as a language part unchanged.
  EXPECT_EQ(server.last_request().part("language")->content, "Auto");
}

// An empty hint sends no prompt part, like a missing one, but the log tells them apart:
// "prompt=empty" here and "prompt=none" for std::nullopt. Given instructions go out as an
// "instructions" part after response_format.
TEST_F(OnlineTranscription, EmptyHintSendsNoPromptAndInstructionsGoOutWhenGiven) {
  LogCapture logs;
  ASSERT_TRUE(transcribe_online(openai, key(), std::vector<float>(8000), "gpt-4o-transcribe", "en", std::string(),
                                std::string("Format the transcribed text")));
  EXPECT_EQ(server.last_request().part_names(),
            (std::vector<std::string>{"file", "model", "language", "response_format", "instructions"}));
  EXPECT_TRUE(logs.contains("prompt=empty, instructions=set)"));
}

// With the store emptied, key() yields the not-set error. transcribe_online passes that error
// through unchanged and sends nothing to the server.
TEST_F(OnlineTranscription, MissingKeyFailsBeforeAnyRequest) {
  secrets.secrets.clear();
  const auto text =
      transcribe_online(openai, key(), std::vector<float>(8000), "whisper-1", "ja", std::nullopt, std::nullopt);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "APIキーが未設定です");
  EXPECT_EQ(server.request_count(), 0U);
}

// A 401 body that quotes the key must come back under the API-error prefix with the HTTP status,
// and without the key anywhere in the message.
TEST_F(OnlineTranscription, ServiceErrorsComeBackAsApiErrors) {
  server.on("POST", "/v1/audio/transcriptions",
            FakeResponse::json(401, {{"error", std::string("Incorrect API key provided: ") + kKey}}));
  const auto rejected =
      transcribe_online(openai, key(), std::vector<float>(8000), "whisper-1", "ja", std::nullopt, std::nullopt);
  ASSERT_FALSE(rejected);
  EXPECT_TRUE(rejected.error().message().starts_with("APIエラー: Whisper API エラー (HTTP 401 Unauthorized): "))
      << rejected.error().message();
  EXPECT_EQ(rejected.error().message().find(kKey), std::string::npos);

  // A 200 answer lacking the "text" field becomes a parse error, which is still prefixed as an API
  // error.
  server.on("POST", "/v1/audio/transcriptions", FakeResponse::json(200, {{"transcript", "x"}}));
  const auto unreadable =
      transcribe_online(openai, key(), std::vector<float>(8000), "whisper-1", "ja", std::nullopt, std::nullopt);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "APIエラー: レスポンスのパースに失敗: missing field `text`");
}

// ---- instructions for the newer models ------------------------------------------------------------

models::PromptRule rule(std::string content) {
  // Only the content is set; every other field of the rule keeps its default.
  return models::PromptRule{.content = std::move(content)};
}

// Among the names tried, only "gpt-4o-transcribe" and "gpt-4o-mini-transcribe", spelled in
// lowercase, get instructions. The formatting flag must be true, and there must be at least one
// rule or category line. Otherwise the result is std::nullopt. The text is a fixed header
// sentence, a blank line, then one "- " line per rule.
TEST(OnlineTranscriptionInstructions, OnlyTheNewerModelsWithFormattingOnGetThem) {
  const std::vector<models::PromptRule> rules{rule("敬語にする")};
  EXPECT_EQ(build_transcription_instructions("whisper-1", true, rules, nullptr), std::nullopt);
  EXPECT_EQ(build_transcription_instructions("gpt-4o-transcribe", false, rules, nullptr), std::nullopt);
  EXPECT_EQ(build_transcription_instructions("GPT-4o-transcribe", true, rules, nullptr), std::nullopt);
  EXPECT_EQ(build_transcription_instructions("gpt-4o-mini-transcribe", true, {}, nullptr), std::nullopt);
  EXPECT_EQ(build_transcription_instructions("gpt-4o-transcribe", true, rules, nullptr),
            "Format the transcribed text according to these rules. Only apply the specified changes; do not alter "
            "anything else.\n\n- 敬語にする");
}

// Rules are copied exactly as stored, so " 句読点を付ける " becomes "-  句読点を付ける " and the empty rule
// becomes "- ". The category prompt follows, split into lines, with each line's spaces, tabs and
// carriage returns trimmed and blank lines dropped. The sample yields 丁寧な文体, 箇条書きにしない and 最後の行.
TEST(OnlineTranscriptionInstructions, RulesAsStoredThenTheCategoryPromptLinesTrimmed) {
  models::FormatCategory category;
  category.format_prompt = "  丁寧な文体\r\n\n\t箇条書きにしない \r\n   \n最後の行";
  const std::vector<models::PromptRule> rules{rule(" 句読点を付ける "), rule("")};

  const auto instructions = build_transcription_instructions("gpt-4o-mini-transcribe", true, rules, &category);

  ASSERT_TRUE(instructions);
  EXPECT_TRUE(instructions->ends_with("\n\n-  句読点を付ける \n- \n- 丁寧な文体\n- 箇条書きにしない\n- 最後の行"))
      << *instructions;

  // One empty rule alone still makes instructions, ending in "- ".
  EXPECT_TRUE(
      build_transcription_instructions("gpt-4o-mini-transcribe", true, {rule("")}, nullptr)->ends_with("\n\n- "));
  // A category whose prompt holds only blank lines adds nothing.
  category.format_prompt = " \n\r\n";
  // No rules and a prompt of only blank lines leave nothing to list, so no instructions are built.
  EXPECT_EQ(build_transcription_instructions("gpt-4o-transcribe", true, {}, &category), std::nullopt);
}

}  // namespace
}  // namespace tamberly::coordinator
