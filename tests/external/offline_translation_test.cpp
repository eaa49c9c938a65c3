/*
 * Tests ollama_translate against a FakeHttpServer that answers POST /api/chat. It checks the JSON
 * bodies sent, which answers are accepted or retried, and the log lines written. The fixture
 * points the config at the server and shrinks the retry delay and jitter. replies() serves a queue
 * of model answers, one per request, and sent_messages() pulls the messages array out of each
 * recorded request. A translategemma model gets one user message naming both languages and a
 * single attempt. Other models get system messages plus the rules, and get one retry when an
 * answer looks untranslated.
 */
#include "external/ollama_translation.h"

#include <gtest/gtest.h>

#include <atomic>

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
using testing::RecordedRequest;

// The warnings logged when a first answer is judged untranslated and retried, and when an
// untranslated answer is still used as the fallback. Tests count each one at warn level.
constexpr const char* kRetryWarning = "オフライン翻訳: 未翻訳と判定、リトライします (attempt 1)";
constexpr const char* kFallbackWarning = "オフライン翻訳: 未翻訳判定だがフォールバックとして使用";

class OfflineTranslationTest : public ::testing::Test {
 protected:
  OfflineTranslationTest() {
    config.base_url = server.base_url();
    // A 1ms base delay with no jitter keeps each retry immediate and repeatable.
    config.retry_base_delay_ms = 1ms;
    config.retry_max_jitter_ms = 0ms;
  }

  // The model answers these contents one after another (the last one repeats).
  void replies(std::vector<std::string> contents) {
    // The counter is held by a shared_ptr, so every copy of the handler counts from the same
    // value; the atomic fetch_add keeps the counting correct across requests.
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    server.on("POST", "/api/chat", [contents = std::move(contents), next](const RecordedRequest&) {
      // The index stops at the last answer: with {"a", "b"} the calls get a, b, b, and so on.
      const std::size_t index = std::min(next->fetch_add(1), contents.size() - 1);
      return FakeResponse::json(200, {{"message", {{"role", "assistant"}, {"content", contents[index]}}}});
    });
  }

  std::vector<json> sent_messages() const {
    std::vector<json> all;
    // Each recorded body is parsed as JSON, and only its messages array is kept.
    for (const auto& request : server.requests()) all.push_back(request.json()["messages"]);
    return all;
  }

  core::AppResult<std::string> translate(std::string_view text, std::string_view source, std::string_view target,
                                         std::string_view model, const std::vector<std::string>& rules = {}) {
    return ollama_translate(config, text, source, target, model, rules);
  }

  FakeHttpServer server;
  OllamaClientConfig config;
};

TEST_F(OfflineTranslationTest, TranslategemmaSendsOneUserMessageNamingBothLanguages) {
  // The think block and the surrounding space are removed, leaving only the translation.
  replies({"<|think|>x</|think|> Hello, world."});
  LogCapture log;

  // The rule passed here is absent from the expected body, so this form sends no rules.
  const auto translated =
      translate("こんにちは、世界。", "Japanese", "English", "translategemma:12b", {"ignored rule"});

  ASSERT_TRUE(translated.has_value()) << translated.error().message();
  EXPECT_EQ(*translated, "Hello, world.");
  const json body = server.last_request().json();
  const json expected = {
      {"model", "translategemma:12b"},
      {"messages",
       {{{"role", "user"},
         {"content",
          "You are a professional Japanese (ja) to English (en) translator. Accurately convey the meaning while "
          "adhering to English grammar and cultural sensitivities.\n\n\nこんにちは、世界。"}}}},
      {"stream", false},
      {"think", false},
      {"keep_alive", "30m"},
      {"options", {{"num_ctx", 4096}, {"num_predict", 1024}, {"temperature", 0.1}}},
  };
  EXPECT_EQ(body, expected);
  EXPECT_TRUE(log.contains("translategemma翻訳開始 (model=translategemma:12b, ja → en)"));
  // The counts are in characters, not bytes: the input has 9 characters and "Hello, world." has
  // 13.
  EXPECT_TRUE(log.contains("オフライン翻訳完了: 9 文字 → 13 文字"));
}

TEST_F(OfflineTranslationTest, TranslategemmaNeedsAKnownTargetAndWritesAutoForAnUnknownSource) {
  // Russian is refused as a target before any request is made.
  const auto refused = translate("Привет", "English", "Russian", "translategemma");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "翻訳エラー: translategemmaが未対応の言語です: Russian");
  EXPECT_EQ(server.request_count(), 0u);

  replies({"Bonjour"});
  // An empty source is allowed. It is written with an empty name and "auto" as the code, which
  // gives the double space in the expected prompt.
  ASSERT_TRUE(translate("Hallo", "", "French", "translategemma").has_value());
  EXPECT_TRUE(server.last_request().json()["messages"][0]["content"].get<std::string>().starts_with(
      "You are a professional  (auto) to French (fr) translator."));
}

TEST_F(OfflineTranslationTest, TranslategemmaRefusesEmptyAndUntranslatedAnswers) {
  // The first answer is empty once its think block is removed. The second differs from the input
  // only in case and whitespace, so it counts as the original returned.
  const std::pair<const char*, const char*> cases[] = {
      {"<|think|>nothing else</|think|>", "翻訳エラー: translategemmaから空のレスポンスが返されました"},
      {"  ÄRGER   im\tbüro ", "翻訳エラー: translategemmaが原文をそのまま返しました"},
  };
  for (const auto& [reply, error] : cases) {
    replies({reply});
    const auto translated = translate("Ärger im Büro", "German", "English", "translategemma");
    ASSERT_FALSE(translated.has_value()) << reply;
    EXPECT_EQ(translated.error().message(), error);
  }
  // This form makes one attempt per translation and never retries.
  EXPECT_EQ(server.request_count(), 2u) << "one attempt each";
}

TEST_F(OfflineTranslationTest, ChatFormSendsTheTranslatorMessagesAndRetriesAnUntranslatedAnswerOnce) {
  // The first answer differs from the input only in whitespace, so it is judged untranslated and
  // triggers the single retry.
  replies({"今日は  晴れです。", "It is sunny today."});
  LogCapture log;
  const std::vector<std::string> rules = {"Use British spelling", "Keep names", "Be brief"};

  const auto translated = translate("今日は晴れです。", "Japanese", "English", "gemma4:e4b", rules);

  ASSERT_TRUE(translated.has_value()) << translated.error().message();
  EXPECT_EQ(*translated, "It is sunny today.");
  const auto messages = sent_messages();
  ASSERT_EQ(messages.size(), 2u);
  std::string input_rules = translation_input_rules();
  // The expected system message holds the input rules without their first two characters.
  input_rules.erase(0, 2);
  const json first = {
      {{"role", "system"},
       {"content",
        "You are a professional translator. Translate the user text from Japanese into English. Preserve meaning, "
        "tone, and formatting. Respond with translated text only."}},
      {{"role", "system"}, {"content", "Use British spelling"}},
      {{"role", "system"}, {"content", "Keep names"}},
      {{"role", "system"}, {"content", "Be brief"}},
      {{"role", "system"}, {"content", input_rules}},
      {{"role", "user"}, {"content", wrap_input("今日は晴れです。")}},
  };
  EXPECT_EQ(messages[0], first);
  // The retry sends one more message: RETRY_REMINDER at index 4, which pushes the input rules to
  // index 5.
  ASSERT_EQ(messages[1].size(), 7u);
  EXPECT_EQ(messages[1][4], json({{"role", "system"}, {"content", RETRY_REMINDER}})) << "just before the input rules";
  EXPECT_EQ(messages[1][5]["content"], input_rules);
  // For this form, the options sent come from ollama_options_for_model for the model name.
  EXPECT_EQ(server.last_request().json()["options"], ollama_options_for_model("gemma4:e4b"));
  EXPECT_EQ(log.count(spdlog::level::warn, kRetryWarning), 1u);
  // 8 characters come in and "It is sunny today." has 18.
  EXPECT_TRUE(log.contains("オフライン翻訳完了: 8 文字 → 18 文字"));
}

// Each row: the two answers of the model and how the translation ends.
TEST_F(OfflineTranslationTest, ChatFormUsesTheLastAnswerWhenNoneIsAccepted) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::string outcome;
    std::size_t retry_warnings;
    std::size_t fallback_warnings;
  };
  // If both answers repeat the input, the last one is returned with the fallback warning. An empty
  // first answer is asked again without the retry warning. An empty last answer ends in the
  // empty-response error. Every row makes exactly two requests.
  const std::vector<Case> cases = {
      {"both repeat the input", {"Guten Morgen", "guten   MORGEN"}, "guten   MORGEN", 1, 1},
      {"both empty", {"", "<|think|>hm</|think|>"}, "翻訳エラー: Ollamaから空のレスポンスが返されました", 0, 0},
      {"untranslated then empty", {"Guten Morgen", ""}, "翻訳エラー: Ollamaから空のレスポンスが返されました", 1, 0},
      {"empty then translated", {"", "Good morning"}, "Good morning", 0, 0},
  };
  for (const auto& row : cases) {
    // Each row clears the recorded requests, and replies() registers the route again with a fresh
    // counter.
    server.clear_requests();
    replies(row.answers);
    LogCapture log;
    const auto translated = translate("Guten Morgen", "German", "English", "qwen2.5:3b");
    EXPECT_EQ(translated ? *translated : translated.error().message(), row.outcome) << row.name;
    EXPECT_EQ(server.request_count(), 2u) << row.name;
    EXPECT_EQ(log.count(spdlog::level::warn, kRetryWarning), row.retry_warnings) << row.name;
    EXPECT_EQ(log.count(spdlog::level::warn, kFallbackWarning), row.fallback_warnings) << row.name;
  }
}

TEST_F(OfflineTranslationTest, ChatFormIntoEnglishKeepsTheLatinSentencesOfAMostlyJapaneseReply) {
  // Into English, only the Latin sentence of this mixed reply is kept, and it is accepted without
  // a retry.
  replies({"これは説明です。The meeting is at three.\nよろしくお願いします！"});
  EXPECT_EQ(translate("会議は三時です。", "Japanese", "English", "gemma4:e4b"), "The meeting is at three.");
  EXPECT_EQ(server.request_count(), 1u);

  // Entirely Japanese: left as it is, judged untranslated, asked again.
  server.clear_requests();
  replies({"会議は三時からです。", "The meeting starts at three."});
  EXPECT_EQ(translate("会議は三時です。", "Japanese", "English", "gemma4:e4b"), "The meeting starts at three.");
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(OfflineTranslationTest, ChatFormAcceptsAnIdenticalAnswerBetweenEqualLanguagesAndAnyAnswerToBlankInput) {
  replies({"Hello there"});
  // Source and target are the same language, so an answer identical to the input is accepted at
  // the first attempt.
  EXPECT_EQ(translate("Hello there", "English", "English", "gemma4:e4b"), "Hello there");
  EXPECT_EQ(server.request_count(), 1u);

  server.clear_requests();
  replies({"Something"});
  // The input is only whitespace, so any answer is accepted at the first attempt.
  EXPECT_EQ(translate(" \n ", "Japanese", "English", "gemma4:e4b"), "Something");
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(OfflineTranslationTest, ATimeOutEndsTheTranslationWithoutASecondAttempt) {
  FakeResponse slow = FakeResponse::json(200, {{"message", {{"content", "late"}}}});
  // The 30 s delay goes far past the 200ms chat timeout. The timeout error ends the translation
  // with no second request.
  slow.delay = 30s;
  server.on("POST", "/api/chat", slow);
  config.chat_timeout_ms = 200ms;

  const auto translated = translate("今日は晴れです。", "Japanese", "English", "gemma4:e4b");

  ASSERT_FALSE(translated.has_value());
  EXPECT_EQ(translated.error().message(), "Ollama翻訳タイムアウト");
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(OfflineTranslationLanguageTest, LanguageCodesOfTheTranslategemmaPrompt) {
  EXPECT_EQ(language_code_for_name("Japanese"), "ja");
  EXPECT_EQ(language_code_for_name("Portuguese"), "pt");
  // The lookup is case-sensitive: "japanese", unknown names and the empty string all give nullopt.
  EXPECT_EQ(language_code_for_name("japanese"), std::nullopt);
  EXPECT_EQ(language_code_for_name("Russian"), std::nullopt);
  EXPECT_EQ(language_code_for_name(""), std::nullopt);
}

}  // namespace
}  // namespace tamberly::external
