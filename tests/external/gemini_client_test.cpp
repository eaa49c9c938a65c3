/*
 * Tests the Gemini client functions against a local fake HTTP server that records each request.
 * The fixture points base_url at that server, `answer` sets the reply for the generateContent
 * path, and `reply_with` wraps parts in the candidates envelope. `generate` sends fixed system and
 * user texts with a fixed key. The tests pin the request body and headers, text extraction, error
 * kinds and messages, redirects, time-outs and the format, translate and key-validation wrappers.
 * unreachable_config gives a port where the connection should fail.
 */
#include "external/gemini_client.h"

#include <gtest/gtest.h>

#include <limits>

#include "external/openai_client.h"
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

// It starts with "AIza", the prefix given to sanitize_error_body below, so the masking test can
// find the key quoted in an error body.
constexpr const char* kKey = "AIzaSyTest0123456789";
// The model name between "models/" and ":generateContent" is the one that generate() uses by
// default.
constexpr const char* kPath = "/v1beta/models/gemini-2.5-flash:generateContent";
// The one message expected for every reply without usable text in the first part.
constexpr const char* kNoText = "APIエラー: Gemini APIのレスポンスにテキストが含まれていません";

class GeminiClientTest : public ::testing::Test {
 protected:
  // Each test gets its own server. The client appends "/models/…" to this base.
  GeminiClientTest() { config.base_url = server.base_url() + "/v1beta"; }

  static GeminiConfig unreachable_config() {
    GeminiConfig config;
    // The port was free when it was asked for, so the request is expected to find no listener
    // there.
    config.base_url = "http://127.0.0.1:" + std::to_string(testing::unused_local_port()) + "/v1beta";
    return config;
  }

  // The loop over empty answers relies on a later registration for the same method and path
  // replacing the earlier one.
  void answer(const json& body, int status = 200) { server.on("POST", kPath, FakeResponse::json(status, body)); }

  static json reply_with(const json& parts) {
    return {{"candidates", {{{"content", {{"role", "model"}, {"parts", parts}}}}}}};
  }

  core::AppResult<std::string> generate(std::string_view model = "gemini-2.5-flash", float temperature = 0.3F) {
    return gemini_generate_content(config, kKey, model, "SYSTEM", "USER", temperature);
  }

  FakeHttpServer server;
  GeminiConfig config;
};

TEST_F(GeminiClientTest, GenerateContentSendsTheExactBodyAndHeadersAndTrimsTheAnswer) {
  answer(reply_with({{{"text", "  答えです。\n"}}}));

  const auto text = generate();

  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(*text, "答えです。");
  const auto seen = server.last_request();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, kPath);
  // The key travels only in this header: the target checked above has no query string.
  EXPECT_EQ(seen.header("x-goog-api-key"), kKey);
  EXPECT_EQ(seen.header("User-Agent"), "Tamberly/1.0.0");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // The temperature is the float's own value; members go out sorted by key.
  EXPECT_EQ(seen.body, R"({"contents":[{"parts":[{"text":"USER"}],"role":"user"}],)"
                       R"("generationConfig":{"temperature":0.30000001192092896},)"
                       R"("system_instruction":{"parts":[{"text":"SYSTEM"}]}})");
}

TEST_F(GeminiClientTest, BrokenUtf8InATranscriptGoesOutAsReplacementCharacters) {
  answer(reply_with({{{"text", "ok"}}}));
  // The byte 0xFF is not valid UTF-8. The request still succeeds and the byte becomes U+FFFD in
  // the sent JSON.
  ASSERT_TRUE(gemini_generate_content(config, kKey, "gemini-2.5-flash", "SYSTEM", "abc\xff", 0.3F).has_value());
  EXPECT_EQ(server.last_request().json()["contents"][0]["parts"][0]["text"], "abc\uFFFD");
}

TEST_F(GeminiClientTest, ModelNameIsEscapedIntoItsPathSegmentAndANonFiniteTemperatureIsNull) {
  // A pattern route, because the model name is escaped into the path and so is not known exactly
  // ahead of time.
  server.on_pattern("POST", "/v1beta/models/.*", [](const testing::RecordedRequest&) {
    return FakeResponse::json(200, reply_with({{{"text", "ok"}}}));
  });
  // '/', '?' and '#' are percent-encoded, so the name can neither leave its path segment nor start
  // a query or fragment. ".." stays inside that one segment. JSON has no NaN, so the temperature
  // goes out as null.
  ASSERT_TRUE(generate("gemini/../x?y#z", std::numeric_limits<float>::quiet_NaN()).has_value());
  EXPECT_EQ(server.last_request().target, "/v1beta/models/gemini%2F..%2Fx%3Fy%23z:generateContent");
  EXPECT_TRUE(server.last_request().json()["generationConfig"]["temperature"].is_null());

  ASSERT_TRUE(generate("gemini-2.5-flash", std::numeric_limits<float>::infinity()).has_value());
  EXPECT_TRUE(server.last_request().json()["generationConfig"]["temperature"].is_null());
}

TEST_F(GeminiClientTest, OnlyTheFirstPartOfTheFirstCandidateCounts) {
  // Each of these has no string text in the first part of the first candidate. That includes a
  // first part without text even when the second part has some.
  const json no_text_answers[] = {
      {{"candidates", json::array()}},
      json::object(),
      {{"candidates", nullptr}},
      {{"candidates", {{{"content", nullptr}}}}},
      {{"candidates", {{{"finishReason", "SAFETY"}}}}},
      reply_with(json::array()),
      reply_with(nullptr),
      reply_with({json::object(), {{"text", "second part"}}}),
      reply_with({{{"text", nullptr}}}),
  };
  for (const json& body : no_text_answers) {
    answer(body);
    const auto text = generate();
    ASSERT_FALSE(text.has_value()) << body.dump();
    EXPECT_EQ(text.error().message(), kNoText) << body.dump();
  }

  // Two parts and two candidates: only "first" is taken, and the rest never reach the result.
  answer({{"candidates",
           {{{"content", {{"parts", {{{"text", "first"}}, {{"text", "ignored part"}}}}}}},
            {{"content", {{"parts", {{{"text", "ignored candidate"}}}}}}}}}});
  EXPECT_EQ(generate(), "first");

  // U+3000, the ideographic space, is trimmed like ASCII white space, so the result is an empty
  // success.
  answer(reply_with({{{"text", " \n\u3000"}}}));
  EXPECT_EQ(generate(), "") << "white space only is the empty text, not an error";
}

TEST_F(GeminiClientTest, UnreadableAnswersAndErrorStatusesAreApiErrors) {
  // A 200 reply whose body is not JSON is a parse failure, not the no-text error.
  server.on("POST", kPath, FakeResponse::text(200, "not json", "application/json"));
  auto text = generate();
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().message().starts_with("APIエラー: レスポンスのパースに失敗: ")) << text.error().message();

  // Valid JSON with candidates of the wrong type is also reported as a parse failure, not as
  // kNoText.
  answer({{"candidates", "many"}});
  text = generate();
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().message().starts_with("APIエラー: レスポンスのパースに失敗: ")) << text.error().message();

  // An error body quoting the key: the key is masked and a long body cut.
  const std::string body =
      R"({"error":{"message":"API key not valid: AIzaSyTest0123456789", "details":")" + std::string(300, 'x') + "\"}}";
  server.on("POST", kPath, FakeResponse::text(400, body, "application/json"));
  text = generate();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind(), core::AppError::Kind::Api);
  // The expected text is built with sanitize_error_body itself, so this test follows its masking
  // and cut length. The checks after it pin only the visible results: the masked prefix, the
  // missing rest of the key and the truncation marker.
  EXPECT_EQ(text.error().message(),
            "APIエラー: Gemini API エラー (HTTP 400 Bad Request): " + sanitize_error_body(body, "AIza"));
  EXPECT_NE(text.error().message().find("AIza****"), std::string::npos);
  EXPECT_EQ(text.error().message().find("SyTest"), std::string::npos);
  EXPECT_TRUE(text.error().message().ends_with("...(truncated)"));
}

// A redirect would take the key header along to the host it names: it is reported, not followed.
TEST_F(GeminiClientTest, TheKeyIsNeverSentWhereARedirectPoints) {
  // A second server that only counts requests; it must see none.
  FakeHttpServer elsewhere;
  FakeResponse moved = FakeResponse::text(307, "");
  moved.headers.push_back({"Location", elsewhere.base_url() + kPath});
  server.on("POST", kPath, moved);
  // Key validation lists models with GET, so its redirect is a 302 on that listing path.
  FakeResponse moved_list = FakeResponse::text(302, "");
  moved_list.headers.push_back({"Location", elsewhere.base_url() + "/v1beta/models"});
  server.on("GET", "/v1beta/models", moved_list);

  const auto text = generate();
  ASSERT_FALSE(text.has_value());
  // The redirect's empty body leaves nothing after the colon.
  EXPECT_EQ(text.error().message(), "APIエラー: Gemini API エラー (HTTP 307 Temporary Redirect): ");
  // A redirected listing yields the value false, not an error.
  EXPECT_EQ(gemini_validate_key(config, kKey), false);
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

TEST_F(GeminiClientTest, NoAnswerIsANetworkErrorAndOtherSendFailuresAreApiErrors) {
  // The port has no listener, so the connection fails and gives the Network kind.
  config = unreachable_config();
  auto text = generate();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind(), core::AppError::Kind::Network);
  EXPECT_TRUE(text.error().message().starts_with("ネットワークエラー: ネットワーク接続エラー: "));

  config.base_url = server.base_url() + "/v1beta";
  FakeResponse never = FakeResponse::json(200, reply_with({{{"text", "too late"}}}));
  never.delay = 60s;
  server.on("POST", kPath, never);
  // A 300 ms limit against a 60 s delay: the time-out is also reported with the Network kind.
  config.generate_timeout_ms = 300ms;
  text = generate();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind(), core::AppError::Kind::Network) << text.error().message();

  // A key with a line break is refused before anything is sent.
  const auto refused = gemini_generate_content(config, "AIza\r\nX-Injected: 1", "gemini-2.5-flash", "s", "u", 0.3F);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().message().starts_with("APIエラー: Gemini APIリクエスト送信エラー: "))
      << refused.error().message();
  EXPECT_EQ(refused.error().message().find("X-Injected"), std::string::npos);
}

TEST_F(GeminiClientTest, FormatSendsTheJapanesePromptAndSkipsWithoutRulesOrText) {
  // With no rules the text comes back unchanged. Text of white space alone also comes back as it
  // is, even with a rule, and the zero request count shows nothing was sent.
  EXPECT_EQ(gemini_format(config, kKey, "gemini-2.5-flash", "そのまま", {}), "そのまま");
  EXPECT_EQ(gemini_format(config, kKey, "gemini-2.5-flash", " \n", {"rule"}), " \n");
  EXPECT_EQ(server.request_count(), 0u);

  answer(reply_with({{{"text", "整形済み。"}}}));
  const std::vector<std::string> rules = {"です・ます調にする"};
  // Collects log lines while it lives, so the checks below see only this call.
  LogCapture log;
  EXPECT_EQ(gemini_format(config, kKey, "gemini-2.5-flash", "えーと晴れ", rules), "整形済み。");
  const json sent = server.last_request().json();
  EXPECT_EQ(sent["system_instruction"]["parts"][0]["text"], build_format_system_prompt_ja(rules));
  EXPECT_EQ(sent["contents"][0]["parts"][0]["text"], wrap_input("えーと晴れ"));
  EXPECT_TRUE(log.contains("Geminiフォーマット API を呼び出します (model=gemini-2.5-flash, ルール数=1)"));
  // Counts characters, not bytes: "えーと晴れ" and "整形済み。" are 5 characters each, though 15 bytes each
  // in UTF-8.
  EXPECT_TRUE(log.contains("Geminiフォーマット完了: 5 文字 → 5 文字"));
}

TEST_F(GeminiClientTest, TranslationKeepsNetworkErrorsAndWrapsEveryOtherError) {
  answer(reply_with({{{"text", "Hello."}}}));
  LogCapture log;
  EXPECT_EQ(gemini_translate(config, kKey, "gemini-2.5-flash", "こんにちは。", "Japanese", "English", {"Keep names"}),
            "Hello.");
  const json sent = server.last_request().json();
  EXPECT_EQ(sent["system_instruction"]["parts"][0]["text"],
            build_translation_system_prompt("Japanese", "English", {"Keep names"}));
  EXPECT_EQ(sent["contents"][0]["parts"][0]["text"], wrap_input("こんにちは。"));
  EXPECT_TRUE(log.contains("Gemini API を呼び出します (model=gemini-2.5-flash, Japanese → English)"));
  // "こんにちは。" and "Hello." are 6 characters each.
  EXPECT_TRUE(log.contains("Gemini翻訳完了: 6 文字 → 6 文字"));

  // An HTTP error during translation becomes the Translation kind, with the API message nested
  // under two prefixes.
  server.on("POST", kPath, FakeResponse::json(403, {{"error", "forbidden"}}));
  const auto forbidden = gemini_translate(config, kKey, "gemini-2.5-flash", "テキスト", "Japanese", "English", {});
  ASSERT_FALSE(forbidden.has_value());
  EXPECT_EQ(forbidden.error().kind(), core::AppError::Kind::Translation);
  EXPECT_EQ(
      forbidden.error().message(),
      R"(翻訳エラー: Gemini翻訳エラー: APIエラー: Gemini API エラー (HTTP 403 Forbidden): {"error":"forbidden"})");

  // A connection failure keeps the Network kind instead of being wrapped as a translation error.
  const auto refused =
      gemini_translate(unreachable_config(), kKey, "gemini-2.5-flash", "テキスト", "Japanese", "English", {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), core::AppError::Kind::Network);
}

TEST_F(GeminiClientTest, KeyValidationAnswersByStatusAndEveryTransportFailureIsANetworkError) {
  // A 200 means the key is valid. 400 and 403 give the value false, not an error.
  server.on("GET", "/v1beta/models", FakeResponse::json(200, {{"models", json::array()}}));
  EXPECT_EQ(gemini_validate_key(config, kKey), true);
  EXPECT_EQ(server.last_request().header("x-goog-api-key"), kKey);
  EXPECT_EQ(server.last_request().header("User-Agent"), "Tamberly/1.0.0");
  for (const int status : {400, 403}) {
    server.on("GET", "/v1beta/models", FakeResponse::json(status, {{"error", "no"}}));
    EXPECT_EQ(gemini_validate_key(config, kKey), false) << status;
  }
  const auto unreachable = gemini_validate_key(unreachable_config(), kKey);
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_EQ(unreachable.error().kind(), core::AppError::Kind::Network);
  // Neither a connection failure nor a time-out, and still a network error.
  const auto refused = gemini_validate_key(config, "AIza\nbad");
  ASSERT_FALSE(refused.has_value());
  // The same refusal in gemini_generate_content is the Api kind, but here it is Network.
  EXPECT_EQ(refused.error().kind(), core::AppError::Kind::Network);
}

}  // namespace
}  // namespace tamberly::external
