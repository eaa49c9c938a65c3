/*
 * Tests the translation step through its pipeline interface, against the fake OpenAI, Gemini and
 * Ollama HTTP servers of FakeLanguageModels and a fake server manager. The fixture turns online
 * translation to English on, with a default OpenAI answer. Each test changes the config, the fake
 * responses, the secrets or the access settings, then calls translate(), which builds a fresh step
 * each time. The tests cover when translation is skipped, how the provider is chosen, the exact
 * request, how the rule list is parsed, language names, and the error text each failure ends with.
 */
#include <gtest/gtest.h>

#include "coordinator/translation_step.h"
#include "external/ollama_translation.h"
#include "external/openai_client.h"
#include "external/prompt_util.h"
#include "fake_language_models.h"
#include "log_capture.h"

namespace tamberly::coordinator {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::chat_reply;
using testing::FakeResponse;
using testing::gemini_reply;
using testing::LogCapture;

// Stands in for the server manager: counts the calls and answers what the test sets.
class FakeOllamaServer final : public services::IOllamaServer {
 public:
  // Counts every call, then returns the configured failure if one is set, or success otherwise.
  core::AppResult<void> ensure_ollama_server() override {
    ++calls;
    if (failure) return std::unexpected(*failure);
    return {};
  }
  int calls = 0;
  std::optional<core::AppError> failure;
};

class TranslationStepTest : public ::testing::Test, protected testing::FakeLanguageModels {
 protected:
  // Defaults: online OpenAI translation into English, with a fixed offline model and a stock
  // "Hello." reply.
  TranslationStepTest() {
    config.translation_enabled = true;
    config.translation_mode = "online";
    config.online_translation_model = "gpt-4.1-mini";
    config.offline_translation_model = "translategemma";
    config.output_language = "en";
    openai.on("POST", "/v1/chat/completions", FakeResponse::json(200, chat_reply("Hello.")));
  }

  // Builds a new step for each call from the current access settings and the shared fake server,
  // so changes to access between calls take effect.
  std::expected<TranslationOutcome, std::string> translate(std::string_view text = "こんにちは。",
                                                           std::string_view transcription_language = "ja",
                                                           std::string_view prompts = "[]") {
    // Through the pipeline's interface, as the dictation calls it.
    TranslationStep step(access, ollama_server);
    ITranslationStep& translation = step;
    return translation.translate_text(text, config, transcription_language, prompts, keys());
  }

  // The total across all three fake providers; zero proves that no provider was reached.
  std::size_t requests() const { return openai.request_count() + gemini.request_count() + ollama.request_count(); }

  // Reads the first message of the last OpenAI request, so it is only meaningful after an OpenAI
  // translation.
  std::string sent_system_prompt() const { return openai.last_request().json()["messages"][0]["content"]; }

  // The step shares ownership of the fake, while the test keeps a reference to count calls and set
  // failures. server must stay declared after ollama_server, because it is initialized from it.
  std::shared_ptr<FakeOllamaServer> ollama_server = std::make_shared<FakeOllamaServer>();
  FakeOllamaServer& server = *ollama_server;
  PipelineConfig config;
};

// Three reasons to skip, each returning an empty outcome. Translation turned off logs only at
// debug level, and equal languages log at info. Text made only of whitespace, including the
// ideographic space U+3000, counts as empty. In offline mode, empty text reaches neither a
// provider nor the server manager.
TEST_F(TranslationStepTest, NothingIsTranslatedWhenTranslationIsOffTheLanguagesAgreeOrNothingWasSaid) {
  config.translation_enabled = false;
  {
    LogCapture log;
    EXPECT_EQ(translate("Hello", "ja"), TranslationOutcome{});
    EXPECT_EQ(log.count(spdlog::level::debug, "翻訳は無効です。スキップします"), 1u);
    for (const auto& record : log.records()) EXPECT_EQ(record.level, spdlog::level::debug) << record.message;
  }
  config.translation_enabled = true;
  {
    LogCapture log;
    EXPECT_EQ(translate("Hello", "en"), TranslationOutcome{});
    EXPECT_EQ(log.count(spdlog::level::info, "出力言語と文字起こし言語が同じです (en). 翻訳をスキップします"), 1u);
  }
  {
    LogCapture log;
    EXPECT_EQ(translate(" \n\u3000", "ja"), TranslationOutcome{});
    EXPECT_TRUE(log.contains("文字起こし結果が空のため翻訳をスキップします"));
  }
  config.translation_mode = "offline";
  EXPECT_EQ(translate("", "ja"), TranslationOutcome{});
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(server.calls, 0);
}

// The answer is trimmed of surrounding whitespace. The request body must match the shared prompt
// builders exactly, and an empty rule still becomes a "- " line.
TEST_F(TranslationStepTest, OpenAiTranslationSendsTheTranslatorPromptAndTrimsTheAnswer) {
  openai.on("POST", "/v1/chat/completions", FakeResponse::json(200, chat_reply("  Good morning.\n")));
  LogCapture log;

  const auto result = translate("おはようございます。", "ja", R"(["Keep names", ""])");

  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->translated_text, "Good morning.");
  EXPECT_EQ(result->output_language, "en");
  const auto seen = openai.last_request();
  EXPECT_EQ(seen.header("Authorization"), "Bearer sk-test-key");
  EXPECT_EQ(seen.header("User-Agent"), "Tamberly/1.0.0");
  const json expected = {
      {"model", "gpt-4.1-mini"},
      {"messages",
       {{{"role", "system"},
         {"content", external::build_translation_system_prompt("Japanese", "English", {"Keep names", ""})}},
        {{"role", "user"}, {"content", external::wrap_input("おはようございます。")}}}},
      {"temperature", 0.3},
  };
  EXPECT_EQ(seen.json(), expected);
  EXPECT_NE(sent_system_prompt().find("Additional instructions:\n- Keep names\n- \n"), std::string::npos);
  EXPECT_TRUE(log.contains("Chat API を呼び出します (model=gpt-4.1-mini, Japanese → English)"));
  // "おはようございます。" is 10 characters and "Good morning." is 13, so both counts are in characters.
  EXPECT_TRUE(log.contains("翻訳完了: 10 文字 → 13 文字"));
}

TEST_F(TranslationStepTest, UnreadableRuleListsMeanNoRules) {
  // Anything other than a JSON array made only of strings means no rules; a mixed array such as
  // ["ok", 5] is rejected whole. Whitespace around a valid array is accepted.
  for (const char* prompts : {"[]", "", "not json", R"(["ok", 5])", R"({"rule": "x"})", R"(["a"] trailing)"}) {
    ASSERT_TRUE(translate("こんにちは", "ja", prompts).has_value()) << prompts;
    EXPECT_EQ(sent_system_prompt().find("Additional instructions:"), std::string::npos) << prompts;
  }
  ASSERT_TRUE(translate("こんにちは", "ja", " [\"ok\"] \n").has_value());
  EXPECT_NE(sent_system_prompt().find("Additional instructions:\n- ok\n"), std::string::npos);
}

TEST_F(TranslationStepTest, LanguageNamesAndUnknownCodes) {
  {
    // "auto" has no name, so the prompt reads "from  to English" without a warning. An unknown
    // output code such as "xx" is warned about but still returned as the output language. The
    // lookup is case-sensitive, so "JA" has no name.
    LogCapture log;
    ASSERT_TRUE(translate("Bonjour", "auto").has_value());
    EXPECT_TRUE(
        sent_system_prompt().starts_with("You are a professional translator. Translate the following text "
                                         "from  to English."));
    EXPECT_EQ(log.count(spdlog::level::warn, "未知の言語コード"), 0u);
  }
  {
    config.output_language = "xx";
    LogCapture log;
    const auto result = translate("こんにちは", "ja");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->output_language, "xx");
    EXPECT_TRUE(sent_system_prompt().starts_with(
        "You are a professional translator. Translate the following text from Japanese to ."));
    EXPECT_EQ(log.count(spdlog::level::warn, "未知の言語コード: xx"), 1u);
  }
  const std::pair<const char*, const char*> names[] = {
      {"ja", "Japanese"}, {"zh", "Chinese"}, {"pt", "Portuguese"}, {"ru", "Russian"}, {"id", "Indonesian"},
      {"JA", ""},         {"", ""},          {"auto", ""},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(language_name(code), name) << code;
}

// Gemini answers only for "online" with a lower-case "gemini-" model that has a suffix;
// "Gemini-2.5-flash" and a bare "gemini" go to OpenAI. "Offline" counts as online, and only exact
// "offline" goes to Ollama. That single offline case is the one server call counted below.
TEST_F(TranslationStepTest, TheModeAndTheModelNameChooseTheProvider) {
  gemini.on_pattern("POST", "/v1beta/models/.*",
                    [](const testing::RecordedRequest&) { return FakeResponse::json(200, gemini_reply("Gemini")); });
  openai.on("POST", "/v1/chat/completions", FakeResponse::json(200, chat_reply("OpenAI")));
  ollama.on("POST", "/api/chat", FakeResponse::json(200, {{"message", {{"content", "Ollama"}}}}));
  struct Case {
    const char* mode;
    const char* online_model;
    const char* answer;
  };
  const Case cases[] = {
      {"online", "gemini-2.5-flash", "Gemini"},
      {"online", "gemini-2.5-flash-lite", "Gemini"},
      {"online", "gpt-4.1-mini", "OpenAI"},
      {"online", "Gemini-2.5-flash", "OpenAI"},
      {"online", "gemini", "OpenAI"},
      {"Offline", "gpt-4.1-mini", "OpenAI"},
      {"offline", "gemini-2.5-flash", "Ollama"},
  };
  for (const auto& row : cases) {
    config.translation_mode = row.mode;
    config.online_translation_model = row.online_model;
    const auto result = translate();
    ASSERT_TRUE(result.has_value()) << row.online_model << ": " << result.error();
    EXPECT_EQ(result->translated_text, row.answer) << row.mode << " " << row.online_model;
  }
  EXPECT_EQ(server.calls, 1) << "the local server is made ready before the offline translation";
  // The offline request is the translategemma form for the default offline model.
  EXPECT_EQ(ollama.last_request().json()["model"], "translategemma");
  EXPECT_EQ(gemini.last_request().header("x-goog-api-key"), "AIzaTestKey");
}

// Offline translation sends the rules as a separate message, four messages in all, with the rule
// at index 1.
TEST_F(TranslationStepTest, OfflineTranslationPassesTheRulesAndTheServerErrorsOn) {
  config.translation_mode = "offline";
  config.offline_translation_model = "gemma4:e4b";
  ollama.on("POST", "/api/chat", FakeResponse::json(200, {{"message", {{"content", "It is sunny."}}}}));
  const auto result = translate("晴れです。", "ja", R"(["Be brief"])");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, (TranslationOutcome{"It is sunny.", "en"}));
  const json messages = ollama.last_request().json()["messages"];
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[1]["content"], "Be brief");

  // The server cannot be made ready: its error, and no request.
  ollama.clear_requests();
  // A server that cannot be made ready fails with its display text before any request is sent.
  server.failure = core::AppError::OllamaServer("Ollamaバイナリがインストールされていません");
  EXPECT_EQ(translate(),
            std::unexpected(std::string("Ollamaサーバーエラー: Ollamaバイナリがインストールされていません")));
  EXPECT_EQ(ollama.request_count(), 0u);

  server.failure.reset();
  FakeResponse slow = FakeResponse::json(200, {{"message", {{"content", "late"}}}});
  slow.delay = 30s;
  ollama.on("POST", "/api/chat", slow);
  // A 200 ms chat timeout against a 30 s delay ends in the timeout error rather than a late
  // answer.
  access.ollama.chat_timeout_ms = 200ms;
  EXPECT_EQ(translate(), std::unexpected(std::string("Ollama翻訳タイムアウト")));
}

// Each row: how the online translation fails, and the error text the dictation ends with.
TEST_F(TranslationStepTest, EveryFailureEndsWithTheErrorsDisplayText) {
  // Longer than 300 characters and containing an "sk-" key, so the 401 body goes through
  // sanitizing. The expected text is computed with the same function, so the test checks that it
  // is applied, not what it produces.
  const std::string long_body =
      R"({"error":"Incorrect API key sk-abcdefghijklmnop","padding":")" + std::string(300, 'x') + "\"}";
  struct Case {
    const char* name;
    const char* model;
    std::function<void()> arrange;
    std::string error;  // the whole text, or its beginning when it ends with "…"
  };
  const std::vector<Case> cases = {
      {"no OpenAI key", "gpt-4.1-mini", [&] { secrets.secrets.clear(); }, "APIキーが未設定です"},
      {"no Gemini key", "gemini-2.5-flash",
       [&] {
         secrets.secrets.erase({"tamberly", "gemini-api-key"});
       },
       "APIキーが未設定です"},
      {"OpenAI 401", "gpt-4.1-mini",
       [&] { openai.on("POST", "/v1/chat/completions", FakeResponse::text(401, long_body, "application/json")); },
       "翻訳エラー: Chat API エラー (HTTP 401 Unauthorized): " + external::sanitize_error_body(long_body, "sk-")},
      {"OpenAI unreachable", "gpt-4.1-mini",
       [&] { access.openai.base_url = "http://127.0.0.1:" + std::to_string(testing::unused_local_port()); },
       "ネットワークエラー: ネットワーク接続エラー: …"},
      {"OpenAI answer unreadable", "gpt-4.1-mini",
       [&] { openai.on("POST", "/v1/chat/completions", FakeResponse::text(200, "{", "application/json")); },
       "翻訳エラー: レスポンスのパースに失敗: …"},
      {"OpenAI without choices", "gpt-4.1-mini",
       [&] {
         openai.on("POST", "/v1/chat/completions", FakeResponse::json(200, {{"choices", json::array()}}));
       },
       "翻訳エラー: 翻訳モデルから空のレスポンスが返されました (model=gpt-4.1-mini)"},
      {"OpenAI content null", "gpt-4.1-mini",
       [&] { openai.on("POST", "/v1/chat/completions", FakeResponse::json(200, chat_reply(nullptr))); },
       "翻訳エラー: 翻訳モデルから空のレスポンスが返されました (model=gpt-4.1-mini)"},
      {"Gemini unreachable", "gemini-2.5-flash",
       [&] { access.gemini.base_url = "http://127.0.0.1:" + std::to_string(testing::unused_local_port()) + "/v1beta"; },
       "ネットワークエラー: ネットワーク接続エラー: …"},
      {"Gemini 403", "gemini-2.5-flash",
       [&] {
         gemini.on("POST", "/v1beta/models/gemini-2.5-flash:generateContent",
                   FakeResponse::json(403, {{"error", "denied"}}));
       },
       R"(翻訳エラー: Gemini翻訳エラー: APIエラー: Gemini API エラー (HTTP 403 Forbidden): {"error":"denied"})"},
      {"Gemini answers blanks", "gemini-2.5-flash",
       [&] {
         gemini.on("POST", "/v1beta/models/gemini-2.5-flash:generateContent",
                   FakeResponse::json(200, gemini_reply("  ")));
       },
       "翻訳エラー: 翻訳モデルから空のレスポンスが返されました (model=gemini-2.5-flash)"},
  };
  // Each row resets the keys, the base URLs and the default answer before its own arrangement
  // runs, so no row's changes leak into the next.
  for (const auto& row : cases) {
    secrets.put("openai-api-key", "sk-test-key");
    secrets.put("gemini-api-key", "AIzaTestKey");
    access.openai.base_url = openai.base_url();
    access.gemini.base_url = gemini.base_url() + "/v1beta";
    openai.on("POST", "/v1/chat/completions", FakeResponse::json(200, chat_reply("Hello.")));
    config.online_translation_model = row.model;
    row.arrange();
    const auto result = translate();
    ASSERT_FALSE(result.has_value()) << row.name;
    const std::string_view ellipsis = "…";
    // A row ending in "…" is matched as a prefix of the error; any other row must match the whole
    // error text.
    if (std::string_view(row.error).ends_with(ellipsis)) {
      const std::string prefix = row.error.substr(0, row.error.size() - ellipsis.size());
      EXPECT_TRUE(result.error().starts_with(prefix)) << row.name << ": " << result.error();
    } else {
      EXPECT_EQ(result.error(), row.error) << row.name;
    }
  }
}

}  // namespace
}  // namespace tamberly::coordinator
