/*
 * Tests drive the OpenAI client functions for transcription, formatting, translation, key
 * validation and preconnect, plus sanitize_error_body, against a fake HTTP server. They check the
 * multipart layout and headers sent, how failures map to error kinds and message prefixes, masking
 * and truncation of keys in error bodies, the 4 MiB answer limit, repair of invalid UTF-8 in both
 * directions, and refusal of keys containing line breaks. One test places a counting proxy in
 * front of the server to show that a shared HttpConnectionPool keeps a single TCP connection
 * across repeated dictations.
 */
#include "external/openai_client.h"

#include <gtest/gtest.h>

#include "connection_counter.h"
#include "core/utf8.h"
#include "external/prompt_util.h"
#include "fake_http_server.h"
#include "log_capture.h"

namespace tamberly::external {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::LogCapture;

// A made-up key; tests expect it in the Authorization header after "Bearer ".
constexpr const char* kKey = "sk-test-0123456789abcdef";
// Every error of the Network kind starts with this text, whichever operation failed.
constexpr const char* kNetworkPrefix = "ネットワークエラー: ネットワーク接続エラー: ";

class OpenAiClientTest : public ::testing::Test {
 protected:
  OpenAiClientTest() { config.base_url = server.base_url(); }

  // Apart from the dead port, this is a default config, so the default timeouts and no connection
  // pool apply.
  static OpenAiConfig unreachable_config() {
    OpenAiConfig config;
    config.base_url = "http://127.0.0.1:" + std::to_string(testing::unused_local_port());
    return config;
  }

  void answer_chat(const json& body, int status = 200) {
    server.on("POST", "/v1/chat/completions", FakeResponse::json(status, body));
  }

  // Builds the minimal chat-completions shape the client reads: choices[0].message.content.
  static json chat_reply(const json& content) { return {{"choices", {{{"message", {{"content", content}}}}}}}; }

  FakeHttpServer server;
  OpenAiConfig config;
};

TEST_F(OpenAiClientTest, TranscriptionSendsTheSixPartsInOrderAndKeepsTheTextAsItCame) {
  server.on("POST", "/v1/audio/transcriptions", FakeResponse::json(200, {{"text", "  こんにちは世界 "}}));
  // The length 12 is passed explicitly because the literal contains NUL bytes, which a plain
  // C-string constructor would stop at.
  const std::string wav("RIFF\x24\0\0\0WAVE", 12);

  const auto text = openai_transcribe(config, kKey, wav, "gpt-4o-transcribe", "ja", "Tamberly, 音声入力",
                                      "Format the transcribed text according to these rules.");

  ASSERT_TRUE(text.has_value()) << text.error().message();
  // The transcription comes back untrimmed, unlike format and translate results.
  EXPECT_EQ(*text, "  こんにちは世界 ");
  const auto seen = server.last_request();
  EXPECT_EQ(seen.path, "/v1/audio/transcriptions");
  EXPECT_EQ(seen.header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(seen.header("User-Agent"), "Tamberly/1.0.0");
  // The parts must arrive in exactly this order, with prompt and instructions last when given.
  EXPECT_EQ(seen.part_names(),
            (std::vector<std::string>{"file", "model", "language", "response_format", "prompt", "instructions"}));
  EXPECT_EQ(seen.part("file")->content, wav);
  EXPECT_EQ(seen.part("file")->file_name, "audio.wav");
  EXPECT_EQ(seen.part("file")->content_type, "audio/wav");
  EXPECT_EQ(seen.part("model")->content, "gpt-4o-transcribe");
  EXPECT_EQ(seen.part("language")->content, "ja");
  EXPECT_EQ(seen.part("response_format")->content, "json");
  EXPECT_EQ(seen.part("prompt")->content, "Tamberly, 音声入力");
}

// An empty prompt and a missing instructions value are both left out of the form. The log still
// tells them apart as "empty" and "none".
TEST_F(OpenAiClientTest, TranscriptionLeavesOutEmptyOrMissingPromptAndInstructions) {
  server.on("POST", "/v1/audio/transcriptions", FakeResponse::json(200, {{"text", "ok"}}));
  LogCapture log;
  ASSERT_TRUE(openai_transcribe(config, kKey, "wav", "whisper-1", "en", std::string(), std::nullopt).has_value());
  EXPECT_EQ(server.last_request().part_names(),
            (std::vector<std::string>{"file", "model", "language", "response_format"}));
  EXPECT_TRUE(
      log.contains("Whisper API を呼び出します (model=whisper-1, language=en, prompt=empty, instructions=none)"));
  // The completion log counts characters, so "ok" is logged as 2.
  EXPECT_TRUE(log.contains("文字起こし完了: 2 文字"));
}

TEST_F(OpenAiClientTest, TranscriptionAnswerThatIsNotAWhisperResponseFails) {
  // Each body breaks the expected {text: string} shape differently: a missing field, a duplicated
  // key, a wrong type, or no JSON at all. Each message starts with the parse-failure prefix and
  // contains the listed detail.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"task":"transcribe"})", "missing field `text`"},
      {R"({"text":"a","text":"b"})", "duplicate field `text`"},
      {R"({"text":5})", "`text`"},
      {"not json", "parse_error"},
  };
  for (const auto& [body, detail] : cases) {
    server.on("POST", "/v1/audio/transcriptions", FakeResponse::text(200, body, "application/json"));
    const auto text = openai_transcribe(config, kKey, "wav", "whisper-1", "ja", std::nullopt, std::nullopt);
    ASSERT_FALSE(text.has_value()) << body;
    EXPECT_TRUE(text.error().message().starts_with("APIエラー: レスポンスのパースに失敗: ")) << text.error().message();
    EXPECT_NE(text.error().message().find(detail), std::string::npos) << text.error().message();
  }
}

// The error text includes the status with its reason phrase and the body, with the key in the
// body, up to and including its trailing period, replaced by the mask.
TEST_F(OpenAiClientTest, RejectedKeyGivesTheStatusAndTheBodyWithTheKeyMasked) {
  const std::string body = R"({"error":{"message":"Incorrect API key provided: sk-proj-SECRET123. See docs."}})";
  server.on("POST", "/v1/audio/transcriptions", FakeResponse::text(401, body, "application/json"));

  const auto text = openai_transcribe(config, kKey, "wav", "whisper-1", "ja", std::nullopt, std::nullopt);

  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message(),
            "APIエラー: Whisper API エラー (HTTP 401 Unauthorized): "
            R"({"error":{"message":"Incorrect API key provided: sk-**** See docs."}})");
}

// A refused connection is a Network error for every request-making operation, including key
// validation.
TEST_F(OpenAiClientTest, NoAnswerIsANetworkErrorForEveryOperation) {
  const OpenAiConfig unreachable = unreachable_config();
  const std::vector<core::AppResult<std::string>> results = {
      openai_transcribe(unreachable, kKey, "wav", "whisper-1", "ja", std::nullopt, std::nullopt),
      openai_format(unreachable, kKey, "gpt-4.1-mini", "テキスト", {"rule"}),
      openai_translate(unreachable, kKey, "gpt-4.1-mini", "テキスト", "Japanese", "English", {}),
  };
  for (const auto& result : results) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), core::AppError::Kind::Network);
    EXPECT_TRUE(result.error().message().starts_with(kNetworkPrefix)) << result.error().message();
  }
  const auto valid = openai_validate_key(unreachable, kKey);
  ASSERT_FALSE(valid.has_value());
  EXPECT_TRUE(valid.error().message().starts_with(kNetworkPrefix)) << valid.error().message();
}

// Two dictations in a row: each opens the connection while the user speaks, without the key, and
// uploads on it; the service and the chat that follows it share one TCP connection.
TEST_F(OpenAiClientTest, DictationsInARowUseOneConnectionOpenedWithoutTheKey) {
  server.on("POST", "/v1/audio/transcriptions", FakeResponse::json(200, {{"text", "文字起こし"}}));
  answer_chat(chat_reply("整形済み"));
  // A counting proxy in front of the fake server; accepted() reports how many TCP connections
  // clients opened through it.
  testing::ConnectionCounter counter(server.port());
  config.base_url = counter.base_url();
  // The pool is shared across calls through the config, so each call can take the connection the
  // previous one used.
  config.connections = std::make_shared<HttpConnectionPool>();

  for (int dictation = 0; dictation < 2; ++dictation) {
    openai_preconnect(config);
    const auto text = openai_transcribe(config, kKey, "RIFF", "whisper-1", "ja", std::nullopt, std::nullopt);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    const auto formatted = openai_format(config, kKey, "gpt-4.1-mini", *text, {"rule"});
    ASSERT_TRUE(formatted.has_value()) << formatted.error().message();
  }

  // Six requests over two dictations went through a single accepted connection.
  EXPECT_EQ(counter.accepted(), 1u);
  std::vector<std::string> methods;
  for (const auto& request : server.requests()) {
    methods.push_back(request.method + " " + request.path);
    // The preconnect request is a HEAD to "/" and must carry no key.
    if (request.method == "HEAD") {
      EXPECT_FALSE(request.header("Authorization").has_value());
    }
  }
  EXPECT_EQ(methods,
            (std::vector<std::string>{"HEAD /", "POST /v1/audio/transcriptions", "POST /v1/chat/completions", "HEAD /",
                                      "POST /v1/audio/transcriptions", "POST /v1/chat/completions"}));
}

// A failed preconnect produces no error, only one debug log line, and the later transcription
// still fails as a Network error.
TEST_F(OpenAiClientTest, APreconnectThatFailsIsOnlyLogged) {
  LogCapture logs;
  OpenAiConfig unreachable = unreachable_config();
  unreachable.connections = std::make_shared<HttpConnectionPool>();
  openai_preconnect(unreachable);
  EXPECT_EQ(logs.count(spdlog::level::debug, "OpenAI APIへの事前接続に失敗しました: "), 1u);
  const auto text = openai_transcribe(unreachable, kKey, "wav", "whisper-1", "ja", std::nullopt, std::nullopt);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind(), core::AppError::Kind::Network);
}

// A connection reset while the answer arrives is the network's fault, not the key's.
TEST_F(OpenAiClientTest, AnswerCutOffHalfWayIsANetworkErrorForEveryOperation) {
  // The header promises 4096 bytes but only a short chunk is sent before the connection closes, so
  // the body ends early.
  FakeResponse broken;
  broken.chunks = {R"({"text":"途中)"};
  broken.declared_length = 4096;
  server.on("POST", "/v1/audio/transcriptions", broken);
  server.on("POST", "/v1/chat/completions", broken);
  const std::vector<core::AppResult<std::string>> results = {
      openai_transcribe(config, kKey, "wav", "whisper-1", "ja", std::nullopt, std::nullopt),
      openai_format(config, kKey, "gpt-4.1-mini", "テキスト", {"rule"}),
      openai_translate(config, kKey, "gpt-4.1-mini", "テキスト", "Japanese", "English", {}),
  };
  for (const auto& result : results) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), core::AppError::Kind::Network) << result.error().message();
    EXPECT_TRUE(result.error().message().starts_with(kNetworkPrefix)) << result.error().message();
  }
}

TEST_F(OpenAiClientTest, OversizedAnswerFailsWithAClearErrorInsteadOfBeingTaken) {
  // 5 MiB is 5,242,880 bytes, above the 4 MiB (4,194,304-byte) limit named in the error.
  const std::string huge_text(5 * 1024 * 1024, 'a');
  server.on("POST", "/v1/audio/transcriptions", FakeResponse::json(200, {{"text", huge_text}}));
  FakeResponse chunked;  // no declared length: the limit is found while reading
  chunked.chunks = {R"({"choices":[{"message":{"content":")", huge_text, R"("}}]})"};
  server.on("POST", "/v1/chat/completions", chunked);

  // The transcription answer has a declared length, while the chat answer below is chunked; both
  // must give the same limit error.
  const auto text = openai_transcribe(config, kKey, "wav", "whisper-1", "ja", std::nullopt, std::nullopt);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message(), "APIエラー: 応答が大きすぎます (上限 4 MiB)");
  const auto formatted = openai_format(config, kKey, "gpt-4.1-mini", "テキスト", {"rule"});
  ASSERT_FALSE(formatted.has_value());
  EXPECT_EQ(formatted.error().message(), "APIエラー: 応答が大きすぎます (上限 4 MiB)");
  const auto translated = openai_translate(config, kKey, "gpt-4.1-mini", "テキスト", "Japanese", "English", {});
  ASSERT_FALSE(translated.has_value());
  // Translation reports the limit as a Translation-kind error rather than with the APIエラー prefix.
  EXPECT_EQ(translated.error().kind(), core::AppError::Kind::Translation);
}

// Broken bytes in an answer become U+FFFD where the answer is read, so the history, notifications
// and the log only ever see valid text.
TEST_F(OpenAiClientTest, InvalidUtf8InAnAnswerIsReadAsReplacementCharacters) {
  // The body mixes valid bytes with invalid ones. The test expects its first character kept and
  // U+FFFD in place of what cannot be read.
  server.on("POST", "/v1/audio/transcriptions",
            FakeResponse::text(200, "{\"text\":\"\xE3\x81\x82\xFF\xE3\x81\"}", "application/json"));
  const auto text = openai_transcribe(config, kKey, "wav", "whisper-1", "ja", std::nullopt, std::nullopt);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_TRUE(core::is_valid_utf8(*text)) << *text;
  EXPECT_TRUE(text->starts_with("あ\uFFFD")) << *text;

  // Same check for chat content: the invalid bytes after "x" must read back as U+FFFD.
  server.on("POST", "/v1/chat/completions",
            FakeResponse::text(200,
                               R"({"choices":[{"message":{"content":"x)"
                               "\xC0\xAF"
                               R"("}}]})",
                               "application/json"));
  const auto formatted = openai_format(config, kKey, "gpt-4.1-mini", "テキスト", {"rule"});
  ASSERT_TRUE(formatted.has_value()) << formatted.error().message();
  EXPECT_TRUE(core::is_valid_utf8(*formatted)) << *formatted;
  EXPECT_TRUE(formatted->starts_with("x\uFFFD")) << *formatted;

  // An unreadable answer's parse error quotes what it read: valid text too.
  server.on("POST", "/v1/audio/transcriptions", FakeResponse::text(200, "\xFF\xFE not json", "application/json"));
  // Even a failed parse must produce an error message that is valid UTF-8.
  const auto failed = openai_transcribe(config, kKey, "wav", "whisper-1", "ja", std::nullopt, std::nullopt);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(core::is_valid_utf8(failed.error().message())) << failed.error().message();
}

// With transcription_timeout_ms at 300 ms and the answer delayed 60 s, the timeout surfaces as a
// Network error with the usual prefix.
TEST_F(OpenAiClientTest, AServerThatNeverAnswersEndsInANetworkErrorAtTheLimit) {
  FakeResponse never = FakeResponse::json(200, {{"text", "too late"}});
  never.delay = 60s;
  server.on("POST", "/v1/audio/transcriptions", never);
  config.transcription_timeout_ms = 300ms;

  const auto text = openai_transcribe(config, kKey, "wav", "whisper-1", "ja", std::nullopt, std::nullopt);
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().message().starts_with(kNetworkPrefix)) << text.error().message();
}

// An empty rule list or a whitespace-only input returns the input unchanged and sends no request.
TEST_F(OpenAiClientTest, FormatWithoutRulesOrWithBlankInputMakesNoRequest) {
  EXPECT_EQ(openai_format(config, kKey, "gpt-4.1-mini", "そのまま", {}), "そのまま");
  EXPECT_EQ(openai_format(config, kKey, "gpt-4.1-mini", "   ", {"rule"}), "   ");
  EXPECT_EQ(server.request_count(), 0u);
}

// The body holds the model, a system prompt built from the rules, the user text passed through
// wrap_input, and temperature 0.3. The result is trimmed.
TEST_F(OpenAiClientTest, FormatSendsTheJapanesePromptAndTheWrappedInput) {
  answer_chat(chat_reply("  整形済みです。\n"));
  const std::vector<std::string> rules = {"です・ます調にする", "句読点を整える"};
  LogCapture log;

  const auto formatted = openai_format(config, kKey, "gpt-4.1-mini", "えーと今日は晴れ", rules);

  ASSERT_TRUE(formatted.has_value()) << formatted.error().message();
  EXPECT_EQ(*formatted, "整形済みです。");
  const auto seen = server.last_request();
  EXPECT_EQ(seen.path, "/v1/chat/completions");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(seen.header("User-Agent"), "Tamberly/1.0.0");
  const json expected = {
      {"model", "gpt-4.1-mini"},
      {"messages",
       {{{"role", "system"}, {"content", build_format_system_prompt_ja(rules)}},
        {{"role", "user"}, {"content", wrap_input("えーと今日は晴れ")}}}},
      {"temperature", 0.3},
  };
  EXPECT_EQ(seen.json(), expected);
  EXPECT_TRUE(seen.body.starts_with(R"({"messages":[{"content":)")) << "members go out sorted by key";
  EXPECT_TRUE(log.contains("フォーマットAPI を呼び出します (model=gpt-4.1-mini, ルール数=2)"));
  // Lengths are counted in characters: the 8-character input and the 7-character trimmed reply.
  EXPECT_TRUE(log.contains("フォーマット完了: 8 文字 → 7 文字"));
}

// An empty choices array, null content or a missing content field gives an empty string. A missing
// choices member is a parse error whose prefix depends on the operation.
TEST_F(OpenAiClientTest, ChatAnswersWithoutContentAreEmptyAndWithoutChoicesUnreadable) {
  for (const json& body : {json{{"choices", json::array()}}, chat_reply(nullptr),
                           json{{"choices", {{{"message", {{"role", "assistant"}}}}}}}}) {
    answer_chat(body);
    EXPECT_EQ(openai_translate(config, kKey, "gpt-4.1-mini", "こんにちは", "Japanese", "English", {}), "")
        << body.dump();
  }
  answer_chat({{"id", "chatcmpl-1"}});
  const auto formatted = openai_format(config, kKey, "gpt-4.1-mini", "テキスト", {"rule"});
  ASSERT_FALSE(formatted.has_value());
  EXPECT_EQ(formatted.error().message(), "APIエラー: レスポンスのパースに失敗: missing field `choices`");
  const auto translated = openai_translate(config, kKey, "gpt-4.1-mini", "テキスト", "Japanese", "English", {});
  ASSERT_FALSE(translated.has_value());
  EXPECT_EQ(translated.error().message(), "翻訳エラー: レスポンスのパースに失敗: missing field `choices`");
}

// The translation is trimmed. The system prompt comes from build_translation_system_prompt, and
// the user text comes from wrap_input.
TEST_F(OpenAiClientTest, TranslationSendsTheTranslatorPromptAndReportsTranslationErrors) {
  answer_chat(chat_reply("\n Hello. \n"));
  LogCapture log;
  const auto translated =
      openai_translate(config, kKey, "gpt-4.1-nano", "こんにちは。", "Japanese", "English", {"Keep names"});
  ASSERT_TRUE(translated.has_value());
  EXPECT_EQ(*translated, "Hello.");
  const json sent = server.last_request().json();
  EXPECT_EQ(sent["messages"][0]["content"], build_translation_system_prompt("Japanese", "English", {"Keep names"}));
  EXPECT_EQ(sent["messages"][1]["content"], wrap_input("こんにちは。"));
  EXPECT_TRUE(log.contains("Chat API を呼び出します (model=gpt-4.1-nano, Japanese → English)"));
  // "こんにちは。" and "Hello." are both 6 characters long.
  EXPECT_TRUE(log.contains("翻訳完了: 6 文字 → 6 文字"));

  // A long error body is cut to 200 bytes with its key masked.
  const std::string body = R"({"error":"bad key sk-abcdefghijklmnop", "padding":")" + std::string(300, 'x') + "\"}";
  answer_chat(json::parse(body), 401);
  const auto rejected = openai_translate(config, kKey, "gpt-4.1-nano", "こんにちは", "Japanese", "English", {});
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error().kind(), core::AppError::Kind::Translation);
  EXPECT_EQ(rejected.error().message(), "翻訳エラー: Chat API エラー (HTTP 401 Unauthorized): " +
                                            sanitize_error_body(json::parse(body).dump(), "sk-"));
  EXPECT_TRUE(rejected.error().message().ends_with("...(truncated)"));
  EXPECT_EQ(rejected.error().message().find("abcdefghijklmnop"), std::string::npos);

  // A short 429 body appears whole in the error text.
  answer_chat({{"error", "slow down"}}, 429);
  const auto limited = openai_format(config, kKey, "gpt-4.1-nano", "テキスト", {"rule"});
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().message(),
            R"(APIエラー: Chat API エラー (HTTP 429 Too Many Requests): {"error":"slow down"})");
}

// Invalid bytes in the text to translate are replaced with U+FFFD before the request is sent.
TEST_F(OpenAiClientTest, BrokenUtf8InATranscriptGoesOutAsReplacementCharacters) {
  answer_chat(chat_reply("ok"));
  const auto translated = openai_translate(config, kKey, "gpt-4.1-mini", "abc\xff", "Japanese", "English", {});
  ASSERT_TRUE(translated.has_value()) << translated.error().message();
  EXPECT_EQ(server.last_request().json()["messages"][1]["content"], wrap_input("abc\uFFFD"));
}

// Any 2xx answer gives true, and every other status tried gives false as a value, not an error.
TEST_F(OpenAiClientTest, KeyValidationAnswersByStatus) {
  server.on("GET", "/v1/models", FakeResponse::json(200, {{"data", json::array()}}));
  EXPECT_EQ(openai_validate_key(config, kKey), true);
  EXPECT_EQ(server.last_request().header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(server.last_request().header("User-Agent"), "Tamberly/1.0.0");
  for (const int status : {401, 403, 429, 500}) {
    server.on("GET", "/v1/models", FakeResponse::json(status, {{"error", "no"}}));
    EXPECT_EQ(openai_validate_key(config, kKey), false) << status;
  }
}

// A key containing CR LF is refused before anything is sent, so no request reaches the server. The
// error text also leaves out the injected header.
TEST_F(OpenAiClientTest, KeyWithALineBreakNeverReachesTheServer) {
  server.on("GET", "/v1/models", FakeResponse::json(200, {}));
  server.on("POST", "/v1/chat/completions", FakeResponse::json(200, chat_reply("x")));
  const std::string bad_key = "sk-abc\r\nX-Injected: yes";

  const auto valid = openai_validate_key(config, bad_key);
  ASSERT_FALSE(valid.has_value());
  EXPECT_TRUE(valid.error().message().starts_with("APIエラー: API検証リクエストに失敗: ")) << valid.error().message();
  const auto formatted = openai_format(config, bad_key, "gpt-4.1-mini", "テキスト", {"rule"});
  ASSERT_FALSE(formatted.has_value());
  EXPECT_TRUE(formatted.error().message().starts_with("APIエラー: フォーマットリクエスト送信エラー: "));
  EXPECT_EQ(formatted.error().message().find("X-Injected"), std::string::npos);
  EXPECT_EQ(server.request_count(), 0u);
}

// At most 200 bytes are kept, cut at a UTF-8 character boundary and followed by the marker. Every
// occurrence of the prefix is kept with the run after it masked.
TEST(OpenAiSanitizeTest, ErrorBodiesAreCutAtACharacterBoundaryAndKeysMasked) {
  const std::string exactly_200(200, 'a');
  EXPECT_EQ(sanitize_error_body(exactly_200, "sk-"), exactly_200);
  const std::string ends_in_kana = std::string(198, 'a') + "あ";  // 201 bytes, the last 3 one character
  // A cut at byte 200 would split the final three-byte character, so the text is cut back to the
  // 198 bytes before it.
  EXPECT_EQ(sanitize_error_body(ends_in_kana, "sk-"), std::string(198, 'a') + "...(truncated)");

  // The masked run stops at a comma, a quote or whitespace, including U+3000, and a prefix at the
  // very end is still followed by the mask.
  const std::pair<const char*, const char*> cases[] = {
      {"key sk-abc123,next", "key sk-****,next"},
      {"ends with sk-", "ends with sk-****"},
      {R"({"a":"sk-one","b":'sk-two' sk-three)", R"({"a":"sk-****","b":'sk-****' sk-****)"},
      {"sk-日本\u3000after", "sk-****\u3000after"},
      {"no key here", "no key here"},
  };
  for (const auto& [body, cleaned] : cases) EXPECT_EQ(sanitize_error_body(body, "sk-"), cleaned) << body;
  // The prefix argument chooses which keys are masked; any prefix works the same way.
  EXPECT_EQ(sanitize_error_body("x AIzaSyD-123 y", "AIza"), "x AIza**** y");

  // A key cut off at the limit is still masked, and the truncation marker survives.
  const std::string cut_key = std::string(190, ' ') + "sk-0123456789abcdef";
  // 190 spaces plus a 19-byte key make 209 bytes. The 200-byte cut leaves "sk-" and seven more
  // characters, which are masked before the marker is appended.
  EXPECT_EQ(sanitize_error_body(cut_key, "sk-"), std::string(190, ' ') + "sk-****...(truncated)");
}

}  // namespace
}  // namespace tamberly::external
