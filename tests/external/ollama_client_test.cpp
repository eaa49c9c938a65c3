/*
 * Tests drive the Ollama client functions against an in-process fake HTTP server: the health
 * check, the version lookup, model lookup, per-model options, chat posting, retry and backoff,
 * timeouts, reply cleaning and config validation. The fixture points its config at the fake server
 * and shortens the retry pauses. Each test registers answers with server.on, calls a client
 * function, and then inspects the result, server.last_request, request_count or the captured log
 * lines. Several tests register a route more than once and rely on the later answer replacing the
 * earlier one.
 */
#include "external/ollama_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "fake_http_server.h"
#include "log_capture.h"

namespace tamberly::external {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::LogCapture;
using testing::RecordedRequest;

// Fixture shared by the TEST_F cases: one fake server per test and a config already aimed at it.
class OllamaClientTest : public ::testing::Test {
 protected:
  OllamaClientTest() {
    // Runs after both members are constructed, so the server is already listening and its base_url
    // includes the port it actually bound.
    config.base_url = server.base_url();
    // Short waits so the retry table runs in milliseconds; the jitter is off to keep the pauses exact.
    config.retry_base_delay_ms = 40ms;
    config.retry_max_jitter_ms = 0ms;
  }

  // A config aimed at a local port with nothing listening, so every attempt fails at connect time
  // instead of waiting for a timeout.
  static OllamaClientConfig unreachable_config() {
    OllamaClientConfig config = OllamaClientConfig::on_port(static_cast<std::uint16_t>(testing::unused_local_port()));
    // A 1 ms base delay keeps the retried connection attempts in ChatRetriesConnectionFailures...
    // close to instant.
    config.retry_base_delay_ms = 1ms;
    config.retry_max_jitter_ms = 0ms;
    return config;
  }

  // Answers the chat requests one after another from `answers` (the last one repeats).
  void answer_chat_in_turn(std::vector<FakeResponse> answers) {
    // The counter lives in a shared_ptr because the handler is copied into the server and may
    // outlive this call. It is atomic because the server answers on its own thread.
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    server.on("POST", "/api/chat", [answers = std::move(answers), next](const RecordedRequest&) {
      // fetch_add returns the request's zero-based turn, and min clamps it to the last answer.
      // With three answers, the fourth request gets min(3, 2) = 2, the last answer again.
      const std::size_t index = std::min(next->fetch_add(1), answers.size() - 1);
      return answers[index];
    });
  }

  // A realistic request body built by the client's own helpers, so chat tests post exactly what
  // production code would post.
  static json chat_body() {
    return build_ollama_chat_body("gemma4:e4b", json::array({ollama_message("user", "hi")}),
                                  ollama_options_for_model("gemma4:e4b"));
  }

  // Wraps content as message.content of a done reply; content may be any JSON value.
  static FakeResponse chat_reply(const json& content) {
    return FakeResponse::json(
        200, {{"model", "gemma4:e4b"}, {"message", {{"role", "assistant"}, {"content", content}}}, {"done", true}});
  }

  FakeHttpServer server;
  OllamaClientConfig config;
};

// A true result needs both a 2xx status and an answer within health_timeout_ms. A 404, a late
// answer and a refused connection all give false.
TEST_F(OllamaClientTest, HealthCheckIsTrueOnlyForA2xxAnswerInTime) {
  server.on("GET", "/api/tags", FakeResponse::json(200, {{"models", json::array()}}));
  EXPECT_TRUE(ollama_health_check(config));

  server.on("GET", "/api/tags", FakeResponse::json(404, {{"error", "not found"}}));
  EXPECT_FALSE(ollama_health_check(config));

  FakeResponse slow = FakeResponse::json(200, {{"models", json::array()}});
  // The 30 s delay far exceeds the 200 ms limit set below, so the false can only come from the
  // timeout and not from the body.
  slow.delay = 30s;
  server.on("GET", "/api/tags", slow);
  config.health_timeout_ms = 200ms;
  EXPECT_FALSE(ollama_health_check(config));

  EXPECT_FALSE(ollama_health_check(unreachable_config()));
  // The default base_url is the local loopback address on port 11434.
  EXPECT_EQ(OllamaClientConfig{}.base_url, "http://127.0.0.1:11434");
}

// Only a 2xx JSON object whose version member is a string yields a value, and that string is
// returned unchanged.
TEST_F(OllamaClientTest, VersionIsTheVersionTextOrNothing) {
  server.on("GET", "/api/version", FakeResponse::json(200, {{"version", "0.21.0"}}));
  EXPECT_EQ(get_ollama_version(config), "0.21.0");
  server.on("GET", "/api/version", FakeResponse::json(200, {{"version", "0.22.1-rc2"}}));
  EXPECT_EQ(get_ollama_version(config), "0.22.1-rc2") << "a suffix is returned whole";

  // Each answer breaks one condition: the version is a number, the root is not an object, the body
  // is not JSON, or the status is 500.
  const FakeResponse no_version[] = {
      FakeResponse::json(200, {{"version", 21}}),
      FakeResponse::json(200, json::array({"0.21.0"})),
      FakeResponse::text(200, "0.21.0"),
      FakeResponse::json(500, {{"version", "0.21.0"}}),
  };
  for (const auto& answer : no_version) {
    server.on("GET", "/api/version", answer);
    EXPECT_EQ(get_ollama_version(config), std::nullopt) << answer.body;
  }
  EXPECT_EQ(get_ollama_version(unreachable_config()), std::nullopt);
}

// A wanted name matches either an entry's whole name or the part of the name before its colon.
// Matching is exact and case-sensitive, and malformed entries are skipped without failing the
// lookup.
TEST_F(OllamaClientTest, ModelPresenceMatchesTheWholeNameOrTheNameBeforeItsTag) {
  server.on("GET", "/api/tags",
            FakeResponse::json(200, {{"models",
                                      {{{"name", "gemma4:e4b"}, {"size", 1}},
                                       {{"name", "translategemma:12b"}},
                                       {{"model", "nameless:latest"}},
                                       "not an object"}}}));
  // "gemma4" matches "gemma4:e4b" through its prefix before the tag, while "gemma" does not
  // because it is not that whole prefix. "Gemma4:e4b" fails because case matters.
  const std::pair<const char*, bool> cases[] = {
      {"gemma4:e4b", true},          {"gemma4", true},      {"translategemma", true},
      {"translategemma:12b", true},  {"gemma4:e2b", false}, {"Gemma4:e4b", false},
      {"translategemma:27b", false}, {"gemma", false},      {"", true},  // an element without a name has the empty name
  };
  // The last element, a bare string, produces no error, so non-object entries are ignored.
  for (const auto& [wanted, present] : cases) EXPECT_EQ(ollama_has_model(config, wanted), present) << wanted;

  server.on("GET", "/api/tags", FakeResponse::json(200, {{"models", json::array()}}));
  EXPECT_EQ(ollama_has_model(config, "gemma4"), false);
  // The status is not examined: any JSON body is read, anything else is a server error.
  server.on("GET", "/api/tags", FakeResponse::json(404, {{"error", "no"}}));
  EXPECT_EQ(ollama_has_model(config, "gemma4"), false);
  server.on("GET", "/api/tags", FakeResponse::text(404, "404 page not found"));
  // A non-JSON body is the only case here that becomes an error rather than false.
  auto broken = ollama_has_model(config, "gemma4");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), core::AppError::Kind::OllamaServer);
  EXPECT_TRUE(broken.error().message().starts_with("Ollamaサーバーエラー: ")) << broken.error().message();

  // A refused connection is reported as the same OllamaServer error kind as an unreadable body.
  broken = ollama_has_model(unreachable_config(), "gemma4");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), core::AppError::Kind::OllamaServer);
}

// Only model names starting with the exact lowercase family get the larger context and the extra
// sampling keys. Every other name gets the three-key defaults.
TEST_F(OllamaClientTest, OptionsDependOnTheModelFamily) {
  EXPECT_EQ(ollama_options_for_model("gemma4:e4b"),
            json({{"num_ctx", 8192}, {"num_predict", 1024}, {"temperature", 0.1}, {"top_p", 0.95}, {"top_k", 64}}));
  const json defaults = {{"num_ctx", 4096}, {"num_predict", 1024}, {"temperature", 0.1}};
  EXPECT_EQ(ollama_options_for_model("translategemma"), defaults);
  EXPECT_EQ(ollama_options_for_model("Gemma4:e4b"), defaults);
  EXPECT_EQ(ollama_options_for_model("qwen2.5:3b"), defaults);
  // Checks that 0.1 is sent as a floating-point number.
  EXPECT_TRUE(ollama_options_for_model("gemma4")["temperature"].is_number_float());
}

// The reply content is returned as sent, with no trimming, and the posted body is byte-for-byte
// the JSON it was given.
TEST_F(OllamaClientTest, ChatPostsTheBodyUnchangedAndAnswersTheMessageContent) {
  answer_chat_in_turn({chat_reply("  返事 \n")});
  const json body = chat_body();
  EXPECT_EQ(ollama_chat(config, body), "  返事 \n") << "the reply comes back as sent";
  const auto seen = server.last_request();
  EXPECT_EQ(seen.path, "/api/chat");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.json(), body);
  // keep_alive is the first key in the serialized body, ahead of messages; the body carries a
  // keep_alive of "30m".
  EXPECT_TRUE(seen.body.starts_with(R"({"keep_alive":"30m","messages":[{"content":"hi","role":"user"}],)"))
      << seen.body;

  // Broken UTF-8 in a transcript goes out as replacement characters instead of failing the request.
  ASSERT_TRUE(
      ollama_chat(config, build_ollama_chat_body("m", json::array({ollama_message("user", "abc\xff")}), json::object()))
          .has_value());
  // Byte 0xFF is not valid UTF-8, so it is replaced by U+FFFD before sending and the request still
  // succeeds.
  EXPECT_EQ(server.last_request().json()["messages"][0]["content"], "abc\uFFFD");

  // A reply with no message, a null message, or a message without content or with null content
  // yields an empty string rather than an error.
  for (const json& empty : {json{{"done", true}}, json{{"message", nullptr}},
                            json{{"message", {{"role", "assistant"}}}}, json{{"message", {{"content", nullptr}}}}}) {
    server.on("POST", "/api/chat", FakeResponse::json(200, empty));
    EXPECT_EQ(ollama_chat(config, body), "") << empty.dump();
  }
  // A body that is not JSON, or whose message or content has the wrong type, fails with the
  // parse-error prefix instead.
  for (const std::string unreadable : {"not json", R"({"message":"text"})", R"({"message":{"content":5}})"}) {
    server.on("POST", "/api/chat", FakeResponse::text(200, unreadable, "application/json"));
    const auto reply = ollama_chat(config, body);
    ASSERT_FALSE(reply.has_value()) << unreadable;
    EXPECT_TRUE(reply.error().message().starts_with("翻訳エラー: レスポンスのパースに失敗: "))
        << reply.error().message();
  }
}

// Each row: what the server answers, attempt by attempt, and how the call ends.
TEST_F(OllamaClientTest, ChatRetriesServerErrorsTwiceAndNothingElse) {
  // One scenario: the answers given in turn, how many requests reach the server, how many retry
  // warnings are logged, and the final reply or error text.
  struct Case {
    const char* name;
    std::vector<FakeResponse> answers;
    std::size_t requests;
    std::size_t retry_warnings;
    std::string outcome;  // the reply, or the error's display text
  };
  const FakeResponse ok = chat_reply("done");
  const FakeResponse unavailable = FakeResponse::text(503, "busy");
  // 5xx statuses are retried, up to three attempts in all, while 4xx fails on the first answer.
  // With 599 the status has no reason phrase, so the message shows a placeholder. The last
  // answer's body ends up in the error text.
  const std::vector<Case> cases = {
      {"503 twice then 200", {unavailable, unavailable, ok}, 3, 2, "done"},
      {"500 once then 200", {FakeResponse::text(500, "oops"), ok}, 2, 1, "done"},
      {"503 three times",
       {unavailable, unavailable, FakeResponse::text(503, "still busy")},
       3,
       2,
       "翻訳エラー: Ollama Chat API エラー (HTTP 503 Service Unavailable): still busy"},
      {"400 at once",
       {FakeResponse::text(400, "bad model"), ok},
       1,
       0,
       "翻訳エラー: Ollama Chat API エラー (HTTP 400 Bad Request): bad model"},
      {"404 at once",
       {FakeResponse::json(404, {{"error", "model not found"}})},
       1,
       0,
       R"(翻訳エラー: Ollama Chat API エラー (HTTP 404 Not Found): {"error":"model not found"})"},
      {"599 without a phrase",
       {FakeResponse::text(599, "x"), FakeResponse::text(599, "x"), FakeResponse::text(599, "x")},
       3,
       2,
       "翻訳エラー: Ollama Chat API エラー (HTTP 599 <unknown status code>): x"},
  };
  for (const auto& row : cases) {
    // Clears the previous row's requests so request_count covers only this row.
    server.clear_requests();
    answer_chat_in_turn(row.answers);
    // A fresh capture per row keeps the warning counts from adding up across rows.
    LogCapture log;
    const auto reply = ollama_chat(config, chat_body());
    EXPECT_EQ(reply ? *reply : reply.error().message(), row.outcome) << row.name;
    EXPECT_EQ(server.request_count(), row.requests) << row.name;
    EXPECT_EQ(log.count(spdlog::level::warn, "Ollama一時的なHTTP"), row.retry_warnings) << row.name;
  }

  server.clear_requests();
  answer_chat_in_turn({unavailable, unavailable, ok});
  LogCapture log;
  ASSERT_TRUE(ollama_chat(config, chat_body()).has_value());
  // The denominator 3 is the total number of attempts, so the two retries are numbered 1/3 and
  // 2/3.
  EXPECT_TRUE(log.contains("Ollama一時的なHTTP 503 Service Unavailable; リトライ (1/3)"));
  EXPECT_TRUE(log.contains("Ollama一時的なHTTP 503 Service Unavailable; リトライ (2/3)"));
}

// The pause before a retry doubles: with a 40 ms base and no jitter, at least 40 ms passes before
// the second attempt and at least 80 ms before the third.
TEST_F(OllamaClientTest, ChatBacksOffLongerBeforeTheSecondRetry) {
  // The handler runs on the server thread and appends to arrivals, so the mutex guards the vector.
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  auto next = std::make_shared<std::atomic<int>>(0);
  server.on("POST", "/api/chat", [&, next](const RecordedRequest&) {
    std::lock_guard lock(mutex);
    arrivals.push_back(std::chrono::steady_clock::now());
    // The first two requests get 502, and the third gets a normal reply.
    return next->fetch_add(1) < 2 ? FakeResponse::text(502, "gateway") : chat_reply("ok");
  });
  ASSERT_EQ(ollama_chat(config, chat_body()), "ok");
  ASSERT_EQ(arrivals.size(), 3u);
  // base 40 ms: at least 40 ms before the first retry and 80 ms before the second.
  EXPECT_GE(arrivals[1] - arrivals[0], 40ms);
  EXPECT_GE(arrivals[2] - arrivals[1], 80ms);
}

// Refused connections are retried like 5xx answers. After the third failed attempt, the call
// returns an OllamaServer error carrying the connection-error text.
TEST_F(OllamaClientTest, ChatRetriesConnectionFailuresAndGivesUpAfterThreeAttempts) {
  LogCapture log;
  const auto reply = ollama_chat(unreachable_config(), chat_body());
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind(), core::AppError::Kind::OllamaServer);
  EXPECT_TRUE(reply.error().message().starts_with("Ollamaサーバーエラー: Ollama接続エラー: "))
      << reply.error().message();
  EXPECT_EQ(log.count(spdlog::level::warn, "Ollama一時的なネットワークエラー; リトライ (1/3): "), 1u);
  EXPECT_EQ(log.count(spdlog::level::warn, "Ollama一時的なネットワークエラー; リトライ (2/3): "), 1u);
  // Three attempts produce only two retry warnings; no warning numbered 3/3 exists.
  EXPECT_EQ(log.count("リトライ (3/3)"), 0u);
}

// Unlike a refused connection, exceeding chat_timeout_ms ends the call after the first request,
// with the dedicated translation-timeout error.
TEST_F(OllamaClientTest, ChatThatTimesOutFailsAtOnceWithoutRetry) {
  FakeResponse slow = chat_reply("too late");
  slow.delay = 30s;
  server.on("POST", "/api/chat", slow);
  config.chat_timeout_ms = 200ms;
  LogCapture log;

  const auto reply = ollama_chat(config, chat_body());

  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), core::AppError::OllamaTranslationTimeout());
  EXPECT_EQ(reply.error().message(), "Ollama翻訳タイムアウト");
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(log.count("リトライ"), 0u);
}

// Closed think blocks are removed wherever they appear, but an unclosed one is kept. A channel
// block drops everything up to its closing marker, and an unclosed channel block drops everything
// after it. A fence with line breaks is unwrapped and CRLF becomes LF, but a one-line or empty
// fence stays. Answer prefixes are stripped case-sensitively: the English ones first, then the
// Japanese one, and never an English one after the Japanese one. The result is trimmed.
TEST(OllamaClientCleaningTest, StripThinkingTagsRemovesReasoningFencesAndAnswerPrefixes) {
  const std::pair<std::string, std::string> cases[] = {
      {"  plain answer \n", "plain answer"},
      {"Before <|think|>hidden</|think|> after", "Before  after"},
      {"<|think|>a</|think|>one<|think|>b</|think|>two", "onetwo"},
      {"<|think|>unclosed reasoning", "<|think|>unclosed reasoning"},
      {"<|channel>thought plan<channel|>\nAnswer", "Answer"},
      {"Answer first <|channel>thought and the rest", "Answer first"},
      {"```\nline one\n```", "line one"},
      {"```text\r\nfirst\r\nsecond\r\n```", "first\nsecond"},
      {"```one line```", "```one line```"},
      {"```\n```", "```\n```"},
      {"Translation: 翻訳: こんにちは", "こんにちは"},
      {"Translated text:   Hello", "Hello"},
      {"翻訳: Hello", "Hello"},
      {"Translation: Translated text: 翻訳: x", "x"},
      {"翻訳: Translation: x", "Translation: x"},
      {"translation: kept", "translation: kept"},
      {"<|think|>only reasoning</|think|>", ""},
      {"", ""},
  };
  for (const auto& [reply, cleaned] : cases) EXPECT_EQ(strip_thinking_tags(reply), cleaned) << reply;
}

// validate returns nullopt for a valid config and otherwise a message naming the problem.
TEST(OllamaClientConfigTest, ValidateNamesTheBadValue) {
  EXPECT_EQ(OllamaClientConfig{}.validate(), std::nullopt);
  // on_port builds a loopback http base_url for the given port.
  EXPECT_EQ(OllamaClientConfig::on_port(4242).base_url, "http://127.0.0.1:4242");
  OllamaClientConfig config;
  config.chat_timeout_ms = 0ms;
  EXPECT_EQ(config.validate(), "every time limit must be positive");
  // Resets to defaults so only base_url is wrong in the next check.
  config = {};
  config.base_url = "127.0.0.1:11434";
  EXPECT_EQ(config.validate(), "base_url must start with http:// or https://");
  // A broken configuration is a server error without any request.
  const auto reply = ollama_chat(config, json::object());
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind(), core::AppError::Kind::OllamaServer);
}

}  // namespace
}  // namespace tamberly::external
