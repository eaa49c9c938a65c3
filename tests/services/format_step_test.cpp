/*
 * Drives coordinator::FormatStep through its IFormatStep interface against scripted OpenAI, Gemini
 * and Ollama endpoints, then checks the returned text, the request bodies sent and the log lines.
 * The fixture opens a database in a temporary directory, so dictionary entries reach the step the
 * way a dictation reads them. run() builds a fresh step on each call from the current settings,
 * categories, prompt rules and keys. Each test first arranges settings and server replies, then
 * calls run() inside a LogCapture scope, then inspects requests and counted log lines. In the
 * failure tables every failed apply returns the input unchanged and logs the identity warning.
 */
#include <gtest/gtest.h>

#include "coordinator/format_step.h"
#include "db/database.h"
#include "db/dictionary_repo.h"
#include "external/ollama_client.h"
#include "external/prompt_util.h"
#include "fake_language_models.h"
#include "log_capture.h"
#include "services/context_formatter.h"
#include "test_env.h"

namespace tamberly::services {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::chat_reply;
using testing::FakeResponse;
using testing::gemini_reply;
using testing::LogCapture;

// The input_len=48 in the expected logs is this string's UTF-8 byte length: 16 characters of three
// bytes each.
constexpr const char* kInput = "えーと、明日の会議は十時からです";
// A prefix of the warning logged when the step chose to apply but returned the input unchanged;
// the skip path in NothingToApply logs none. Tests count it as a substring because the full line
// also carries the mode and the length.
constexpr const char* kIdentityWarning = "[format-identity-warn] 整形前後でテキストが変化していません";
// The rule line the dictionary adds once it holds an entry; it ends with the display form of the
// single entry these tests insert.
constexpr const char* kDictionaryHint =
    "以下の専門用語・固有名詞が含まれる場合は、正確にこの表記を使用してください: Tamberly";

// Only id and format_prompt vary in these tests; the display name is fixed.
models::FormatCategory category(std::string id, std::string format_prompt) {
  return {.id = std::move(id), .name = "カテゴリ", .format_prompt = std::move(format_prompt)};
}

class FormatStepTest : public ::testing::Test, protected testing::FakeLanguageModels {
 protected:
  // Formatting is on by default here, so a test that needs it off sets format_enabled=false
  // itself.
  FormatStepTest() { settings.format_enabled = true; }

  void SetUp() override {
    // The database file sits in the fixture's TempDir, so each test starts with an empty
    // dictionary; a fatal ASSERT in SetUp keeps the test body from running.
    auto opened = db::Database::open(dir / "Tamberly.db");
    ASSERT_TRUE(opened) << opened.error();
    database = std::move(*opened);
  }

  // The dictionary as a dictation reads it before its stop; unreadable counts as empty.
  std::vector<models::UserDictionaryEntry> dictionary() {
    auto guard = database->lock();
    return db::load_dictionary_entries(*guard).value_or(std::vector<models::UserDictionaryEntry>{});
  }

  void add_dictionary_entry(std::string_view reading, std::string_view display) {
    auto guard = database->lock();
    // An ASSERT in a void helper only returns from the helper, so the calling test keeps running
    // after a failed insert.
    ASSERT_TRUE(db::insert_dictionary_entry(*guard, reading, display));
  }

  static std::vector<models::PromptRule> prompt_rules(const std::vector<std::string>& contents) {
    std::vector<models::PromptRule> rules;
    for (const auto& content : contents) {
      // size() is read before push_back, so the id and sort_order of an entry share one index:
      // {"a","b"} gives (r0,1) and (r1,2).
      rules.push_back({.id = "r" + std::to_string(rules.size()),
                       .content = content,
                       .sort_order = static_cast<std::int32_t>(rules.size() + 1)});
    }
    return rules;
  }

  std::string run(std::string_view input, const std::optional<std::string>& category_id,
                  const std::vector<std::string>& rules = {}) {
    // Through the pipeline's interface, as the dictation calls it.
    coordinator::FormatStep step(access);
    coordinator::IFormatStep& format = step;
    // The prompt rules and the dictionary are rebuilt on every call, so entries added or settings
    // changed between runs take effect on the next run.
    return format.run_format_step(input, category_id, settings, categories, prompt_rules(rules), dictionary(), keys());
  }

  // A local server with this version (none: /api/version fails), these models and this chat answer.
  void serve_ollama(std::optional<std::string> version, const std::vector<std::string>& models,
                    FakeResponse chat = FakeResponse::json(200, {{"message", {{"content", "整形済み"}}}})) {
    json listed = json::array();
    // Each model name goes under models in the shape /api/tags returns, which the step checks for
    // model_available.
    for (const auto& name : models) listed.push_back({{"name", name}});
    ollama.on("GET", "/api/tags", FakeResponse::json(200, {{"models", listed}}));
    // Without a version, /api/version answers 500 and the step logs server_version=None, as the
    // old-server test checks.
    ollama.on("GET", "/api/version",
              version ? FakeResponse::json(200, {{"version", *version}}) : FakeResponse::text(500, "no version"));
    ollama.on("POST", "/api/chat", std::move(chat));
  }

  // Only the exact string offline selects the local branch; the provider test shows Offline going
  // to OpenAI.
  void use_offline(std::string model) {
    settings.output_rules_mode = "offline";
    settings.offline_output_rules_model = std::move(model);
  }

  // A sum over all three servers, so zero proves that no provider was contacted at all.
  std::size_t requests() const { return openai.request_count() + gemini.request_count() + ollama.request_count(); }

  testing::TempDir dir;
  std::shared_ptr<db::Database> database;
  models::Settings settings;
  // The email prompt has surrounding blanks, CRLF and an empty line, and only its two trimmed
  // non-blank lines are sent; chat adds one line.
  std::vector<models::FormatCategory> categories = {
      category("chat", "短くする"),
      category("email", "  丁寧語にする \r\n\r\n   \n署名を付ける\r\n"),
  };
};

TEST_F(FormatStepTest, NothingToApplySkipsWithoutARequest) {
  struct Case {
    const char* name;
    bool format_enabled;
    std::optional<std::string> category_id;
    std::vector<std::string> rules;
    const char* preflight;
    const char* skipped;
  };
  const Case cases[] = {
      {"formatting off, empty dictionary",
       false,
       "email",
       {"ルール"},
       "[format-preflight] enabled=false, mode=online, model=gpt-4.1-mini, global_rules=1, category=email, dict=0, "
       "should_apply=false",
       "[format-skipped] 整形対象ルールが存在しないためスキップ (enabled=false, rules=1, dict=0)"},
      {"formatting on, no context, no rules",
       true,
       std::nullopt,
       {},
       "[format-preflight] enabled=true, mode=online, model=gpt-4.1-mini, global_rules=0, category=(none), dict=0, "
       "should_apply=false",
       "[format-skipped] 整形対象ルールが存在しないためスキップ (enabled=true, rules=0, dict=0)"},
  };
  // Settings persist across rows, and each row sets format_enabled itself, so the order of the
  // rows does not matter.
  for (const auto& row : cases) {
    settings.format_enabled = row.format_enabled;
    LogCapture log;
    // A skip returns the input and, unlike a failed apply, logs no identity warning; rules=1 in
    // the first row counts the prompt rule passed in, although formatting is off.
    EXPECT_EQ(run(kInput, row.category_id, row.rules), kInput) << row.name;
    EXPECT_TRUE(log.contains(row.preflight)) << row.name;
    EXPECT_EQ(log.count(spdlog::level::info, row.skipped), 1u) << row.name;
    EXPECT_EQ(log.count(kIdentityWarning), 0u) << row.name;
  }
  // Checked once after the loop because request counts accumulate across rows.
  EXPECT_EQ(requests(), 0u);
}

TEST_F(FormatStepTest, WithFormattingOffTheDictionaryHintIsTheOnlyRule) {
  settings.format_enabled = false;
  add_dictionary_entry("たんばりー", "Tamberly");
  openai.on("POST", "/v1/chat/completions", FakeResponse::json(200, chat_reply(" 明日の会議は十時からです。 ")));
  LogCapture log;

  // With formatting off, the prompt rule and the email category are dropped and only the
  // dictionary hint is sent; the spaces around the reply are trimmed.
  EXPECT_EQ(run(kInput, "email", {"です・ます調"}), "明日の会議は十時からです。");

  ASSERT_EQ(openai.request_count(), 1u);
  const json sent = openai.last_request().json();
  // gpt-4.1-mini is what the default settings select, as the preflight lines in NothingToApply
  // also show.
  EXPECT_EQ(sent["model"], "gpt-4.1-mini");
  EXPECT_EQ(sent["messages"][0]["content"], external::build_format_system_prompt_ja({kDictionaryHint}));
  EXPECT_EQ(sent["messages"][1]["content"], external::wrap_input(kInput));
  EXPECT_TRUE(log.contains("should_apply=true"));
  // The category is reported as None because it is ignored while formatting is off, and the rule
  // count of 1 is the hint alone.
  EXPECT_TRUE(log.contains("フォーマットルール適用: カテゴリ=None, ルール数=1"));
  EXPECT_TRUE(log.contains("LLMフォーマット適用完了"));
  EXPECT_EQ(log.count("出力ルールカテゴリ適用"), 0u);
}

TEST_F(FormatStepTest, DictionaryPromptRulesAndCategoryLinesGoOutInThisOrder) {
  add_dictionary_entry("たんばりー", "Tamberly");
  openai.on("POST", "/v1/chat/completions", FakeResponse::json(200, chat_reply("明日の会議は十時からです。")));
  LogCapture log;

  EXPECT_EQ(run(kInput, "email", {"ルール1", "   "}), "明日の会議は十時からです。");

  // A rule of blanks still counts; the category's blank lines do not.
  const std::vector<std::string> expected_rules = {kDictionaryHint, "ルール1", "   ", "丁寧語にする", "署名を付ける"};
  EXPECT_EQ(openai.last_request().json()["messages"][0]["content"],
            external::build_format_system_prompt_ja(expected_rules));
  // Five rules: the hint, two prompt rules, and two lines from the email category.
  EXPECT_TRUE(log.contains("フォーマットルール適用: カテゴリ=Some(\"email\"), ルール数=5"));
  EXPECT_EQ(log.count(spdlog::level::info, "出力ルールカテゴリ適用（オンライン）: email"), 1u);
  EXPECT_EQ(log.count(kIdentityWarning), 0u);

  const models::FormatCategory blank_prompt = category("notes", " \n\t\r\n");
  // A category prompt of blanks alone adds no lines, so with no rules and no dictionary the list
  // is empty.
  EXPECT_EQ(build_format_rules(&blank_prompt, {}, {}), std::vector<std::string>{});
  // The lookup is exact: an empty id and a different case both miss, and a hit points into the
  // vector itself.
  EXPECT_EQ(find_format_category("", categories), nullptr);
  EXPECT_EQ(find_format_category("EMAIL", categories), nullptr);
  EXPECT_EQ(find_format_category("email", categories), &categories[1]);
}

TEST_F(FormatStepTest, AContextWithoutRulesAppliesButSendsNothing) {
  LogCapture log;
  // An empty id still counts as a context, so should_apply is true with no rules at all; nothing
  // is sent, and the unchanged text draws the identity warning.
  EXPECT_EQ(run(kInput, ""), kInput);
  EXPECT_EQ(requests(), 0u);
  EXPECT_TRUE(log.contains("global_rules=0, category=, dict=0, should_apply=true"));
  EXPECT_EQ(log.count(spdlog::level::warn,
                      "[format-identity-warn] 整形前後でテキストが変化していません (mode=online, input_len=48)"),
            1u);
}

TEST_F(FormatStepTest, TheModelNameChoosesTheOnlineProvider) {
  openai.on("POST", "/v1/chat/completions", FakeResponse::json(200, chat_reply("OpenAI")));
  gemini.on_pattern("POST", "/v1beta/models/.*",
                    [](const testing::RecordedRequest&) { return FakeResponse::json(200, gemini_reply("Gemini")); });
  struct Case {
    const char* mode;
    const char* model;
    const char* answer;
  };
  // Only the lowercase gemini names reach Gemini; the capitalised name and a wrongly cased offline
  // mode both fall back to OpenAI.
  const Case cases[] = {
      {"online", "gemini-2.5-flash", "Gemini"}, {"online", "gemini-2.5-flash-lite", "Gemini"},
      {"online", "Gemini-2.5-flash", "OpenAI"}, {"online", "gpt-4.1-mini", "OpenAI"},
      {"Offline", "gpt-4.1-mini", "OpenAI"},  // only "offline" exactly is the local server
  };
  for (const auto& row : cases) {
    settings.output_rules_mode = row.mode;
    settings.output_rules_model = row.model;
    EXPECT_EQ(run(kInput, "chat"), row.answer) << row.model;
  }
  // The last Gemini row is the lite model; its name becomes part of the path, and the key travels
  // in x-goog-api-key.
  EXPECT_EQ(gemini.last_request().target, "/v1beta/models/gemini-2.5-flash-lite:generateContent");
  EXPECT_EQ(gemini.last_request().header("x-goog-api-key"), "AIzaTestKey");
  EXPECT_EQ(ollama.request_count(), 0u);
}

// Each row: how the online branch fails, and the line that says so. The text always stays as it was.
TEST_F(FormatStepTest, EveryOnlineFailureKeepsTheInput) {
  struct Case {
    const char* name;
    const char* model;
    std::function<void()> arrange;
    spdlog::level::level_enum level;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"no OpenAI key", "gpt-4.1-mini",
       [&] {
         secrets.secrets.erase({"tamberly", "openai-api-key"});
       },
       spdlog::level::warn, "OpenAI APIキーの取得に失敗（フォーマットスキップ）: APIキーが未設定です"},
      {"no Gemini key", "gemini-2.5-flash",
       [&] {
         secrets.secrets.erase({"tamberly", "gemini-api-key"});
       },
       spdlog::level::warn, "Gemini APIキーの取得に失敗（フォーマットスキップ）: APIキーが未設定です"},
      {"OpenAI 500", "gpt-4.1-mini",
       [&] {
         openai.on("POST", "/v1/chat/completions", FakeResponse::json(500, {{"error", "down"}}));
       },
       spdlog::level::err,
       R"(LLMフォーマットに失敗（元テキストを使用）: APIエラー: Chat API エラー (HTTP 500 Internal Server Error): {"error":"down"})"},
      {"OpenAI unreachable", "gpt-4.1-mini",
       [&] { access.openai.base_url = "http://127.0.0.1:" + std::to_string(testing::unused_local_port()); },
       spdlog::level::err, "LLMフォーマットに失敗（元テキストを使用）: ネットワークエラー: ネットワーク接続エラー: "},
      {"OpenAI answer not a chat response", "gpt-4.1-mini",
       [&] {
         openai.on("POST", "/v1/chat/completions", FakeResponse::json(200, {{"id", "x"}}));
       },
       spdlog::level::err,
       "LLMフォーマットに失敗（元テキストを使用）: APIエラー: レスポンスのパースに失敗: missing field `choices`"},
      {"OpenAI answers nothing", "gpt-4.1-mini",
       [&] {
         openai.on("POST", "/v1/chat/completions", FakeResponse::json(200, {{"choices", json::array()}}));
       },
       spdlog::level::err,
       "LLMフォーマットに失敗（元テキストを使用）: APIエラー: フォーマットモデルから空のレスポンスが返されました "
       "(model=gpt-4.1-mini)"},
      {"OpenAI content null", "gpt-4.1-mini",
       [&] { openai.on("POST", "/v1/chat/completions", FakeResponse::json(200, chat_reply(nullptr))); },
       spdlog::level::err, "フォーマットモデルから空のレスポンスが返されました"},
      {"Gemini without text", "gemini-2.5-flash",
       [&] {
         gemini.on("POST", "/v1beta/models/gemini-2.5-flash:generateContent",
                   FakeResponse::json(200, {{"candidates", json::array()}}));
       },
       spdlog::level::err,
       "LLMフォーマットに失敗（元テキストを使用）: APIエラー: Gemini APIのレスポンスにテキストが含まれていません"},
      {"Gemini answers blanks", "gemini-2.5-flash",
       [&] {
         gemini.on("POST", "/v1beta/models/gemini-2.5-flash:generateContent",
                   FakeResponse::json(200, gemini_reply(" \n ")));
       },
       spdlog::level::err,
       "LLMフォーマットに失敗（元テキストを使用）: APIエラー: フォーマットモデルから空のレスポンスが返されました "
       "(model=gemini-2.5-flash)"},
  };
  // Keys and the base URL are restored on every row because earlier rows erase a key or point
  // OpenAI at a closed port.
  for (const auto& row : cases) {
    secrets.put("openai-api-key", "sk-test-key");
    secrets.put("gemini-api-key", "AIzaTestKey");
    access.openai.base_url = openai.base_url();
    settings.output_rules_model = row.model;
    row.arrange();
    LogCapture log;
    // email gives the step rules to apply, so each row reaches the provider call before failing.
    EXPECT_EQ(run(kInput, "email"), kInput) << row.name;
    EXPECT_EQ(log.count(row.level, row.line), 1u) << row.name;
    EXPECT_EQ(log.count(spdlog::level::info, "LLMフォーマット適用完了"), 0u) << row.name;
    // A failure still leaves the text unchanged, so the identity warning appears exactly once per
    // row.
    EXPECT_EQ(log.count(spdlog::level::warn, kIdentityWarning), 1u) << row.name;
  }
}

TEST_F(FormatStepTest, BlankInputIsNeverSent) {
  for (const char* mode : {"online", "offline"}) {
    settings.output_rules_mode = mode;
    // The local server is set up in both modes, so an offline run could reach /api/chat; the check
    // below proves that it does not.
    serve_ollama("0.21.0", {"gemma4:e4b"});
    ollama.clear_requests();
    LogCapture log;
    // Spaces, a newline and an ideographic space count as blank, so the input comes back byte for
    // byte.
    EXPECT_EQ(run(" \n\u3000", "email", {"ルール"}), " \n\u3000") << mode;
    EXPECT_EQ(log.count(spdlog::level::warn, kIdentityWarning), 1u) << mode;
    // Other Ollama calls may still happen here; only a chat request fails the test.
    for (const auto& request : ollama.requests()) EXPECT_NE(request.path, "/api/chat") << mode;
  }
  EXPECT_EQ(openai.request_count() + gemini.request_count(), 0u);
}

TEST_F(FormatStepTest, OfflineFormattingSendsTheLocalChatBodyAndCleansTheReply) {
  use_offline("gemma4:e4b");
  serve_ollama(
      "0.21.0", {"gemma4:e4b", "translategemma:latest"},
      FakeResponse::json(200, {{"message", {{"content", "<|think|>考え中</|think|>\n明日の会議は十時です。"}}}}));
  LogCapture log;

  // The think block and the newline after it are removed before the text is returned.
  EXPECT_EQ(run(kInput, "email", {"ルール1"}), "明日の会議は十時です。");

  // The dictionary is empty, so the rules are the prompt rule followed by the two email lines,
  // which is rules=3 in the call log.
  const std::vector<std::string> rules = {"ルール1", "丁寧語にする", "署名を付ける"};
  // The whole body is compared, so any extra or missing field fails the test; options are whatever
  // ollama_options_for_model gives for this model.
  const json expected = {
      {"model", "gemma4:e4b"},
      {"messages",
       {{{"role", "system"}, {"content", external::build_format_system_prompt_en(rules)}},
        {{"role", "user"}, {"content", external::wrap_input(kInput)}}}},
      {"stream", false},
      {"think", false},
      {"keep_alive", "30m"},
      {"options", external::ollama_options_for_model("gemma4:e4b")},
  };
  EXPECT_EQ(ollama.last_request().path, "/api/chat");
  EXPECT_EQ(ollama.last_request().json(), expected);
  EXPECT_TRUE(log.contains("[format-offline-diag] server_version=Some(\"0.21.0\"), model_available(gemma4:e4b)=true"));
  // variant=concise pairs with the English system prompt that gemma4:e4b receives.
  EXPECT_TRUE(log.contains("Ollama 整形呼出: model=gemma4:e4b, rules=3, input_len=48, variant=concise"));
  // Byte lengths: the cleaned text is 11 three-byte characters, 33 bytes; the raw reply adds 9 and
  // 10 bytes of tags, 9 bytes of reasoning and 1 newline, 62 bytes.
  EXPECT_TRUE(log.contains("Ollama 整形応答: raw=62, cleaned=33"));
  EXPECT_TRUE(log.contains("system_prompt 先頭: You are a text formatter."));
  EXPECT_EQ(log.count(spdlog::level::info, "オフラインLLMフォーマット適用完了"), 1u);
  EXPECT_EQ(log.count(spdlog::level::info, "出力ルールカテゴリ適用（オフライン）: email"), 1u);

  // Larger models get the Japanese prompt.
  use_offline("qwen2.5:14b");
  serve_ollama("0.21.0", {"qwen2.5:14b"});
  LogCapture second;
  // chat adds one line, and the default variant sends the Japanese prompt.
  EXPECT_EQ(run(kInput, "chat"), "整形済み");
  EXPECT_EQ(ollama.last_request().json()["messages"][0]["content"],
            external::build_format_system_prompt_ja({"短くする"}));
  EXPECT_TRUE(second.contains("variant=default"));
}

// Each row: how the offline branch fails, and the line that says so. The text always stays as it was.
TEST_F(FormatStepTest, EveryOfflineFailureKeepsTheInput) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::string> category_id;
    spdlog::level::level_enum level;
    std::string line;
    bool chat_sent;
  };
  const std::vector<Case> cases = {
      {"no rules at all", [&] { serve_ollama("0.21.0", {"gemma4:e4b"}); }, "unknown-category", spdlog::level::warn,
       "[format-offline-skipped] ルール・カテゴリ指示・辞書エントリがすべて空のため、LLM 整形を行わず原文を返します "
       "(category=None, global=0, dict=0)",
       false},
      {"server not running",
       [&] { access.ollama.base_url = "http://127.0.0.1:" + std::to_string(testing::unused_local_port()); }, "email",
       spdlog::level::err, "Ollamaサーバー未起動のため整形できません。原文を返します。", false},
      {"model not installed",
       [&] {
         // Neither listed name is gemma4:e4b, so the configured model counts as not installed.
         serve_ollama("0.21.0", {"gemma4:e2b", "llama3:8b"});
       },
       "email", spdlog::level::err,
       "モデル 'gemma4:e4b' が Ollama に未インストールです。`ollama pull gemma4:e4b` "
       "で取得してください。原文を返します。",
       false},
      {"model list unreadable",
       [&] {
         serve_ollama("0.21.0", {});
         // Only the tags reply is replaced; a list that cannot be read makes model_available false
         // and no chat is sent.
         ollama.on("GET", "/api/tags", FakeResponse::text(200, "<html>"));
       },
       "email", spdlog::level::info,
       "[format-offline-diag] server_version=Some(\"0.21.0\"), model_available(gemma4:e4b)=false", false},
      {"chat refused", [&] { serve_ollama("0.21.0", {"gemma4:e4b"}, FakeResponse::text(400, "bad request")); }, "email",
       spdlog::level::warn,
       "オフラインLLMフォーマット失敗→原文フォールバック (model=gemma4:e4b, 入力長=48, ルール数=2, 理由=翻訳エラー: "
       "Ollama Chat API エラー (HTTP 400 Bad Request): bad request)",
       true},
      {"reply only reasoning",
       [&] {
         // Cleanup removes the whole 32-byte reply and leaves nothing to return.
         serve_ollama("0.21.0", {"gemma4:e4b"},
                      FakeResponse::json(200, {{"message", {{"content", "<|channel>thought nothing to say"}}}}));
       },
       "email", spdlog::level::warn,
       "理由=翻訳エラー: Ollama returned empty response after tag cleanup (raw_len=32, model=gemma4:e4b))", true},
      {"reply empty",
       [&] {
         // A reply with no message at all counts as empty, with raw_len=0.
         serve_ollama("0.21.0", {"gemma4:e4b"}, FakeResponse::json(200, {{"done", true}}));
       },
       "email", spdlog::level::warn, "Ollama returned empty response after tag cleanup (raw_len=0, model=gemma4:e4b)",
       true},
  };
  // Every row restores the offline model and the base URL before arranging, because the
  // server-not-running row redirects the URL.
  for (const auto& row : cases) {
    use_offline("gemma4:e4b");
    access.ollama.base_url = ollama.base_url();
    ollama.clear_requests();
    row.arrange();
    LogCapture log;
    EXPECT_EQ(run(kInput, row.category_id), kInput) << row.name;
    EXPECT_EQ(log.count(row.level, row.line), 1u) << row.name;
    EXPECT_EQ(log.count(spdlog::level::warn, kIdentityWarning), 1u) << row.name;
    std::size_t chats = 0;
    // Only chat requests are counted; the tag and version checks before them are not.
    for (const auto& request : ollama.requests()) chats += request.path == "/api/chat" ? 1 : 0;
    EXPECT_EQ(chats, row.chat_sent ? 1u : 0u) << row.name;
    EXPECT_EQ(log.count(spdlog::level::info, "オフラインLLMフォーマット適用完了"), 0u) << row.name;
  }
}

TEST_F(FormatStepTest, AnOldLocalServerIsReportedForGemma4ButFormattingGoesOn) {
  const char* old_server = "ため Gemma 4 が正しく動作しません。ollama を終了してアプリを再起動してください。";
  struct Case {
    std::optional<std::string> version;
    const char* model;
    bool reported;
  };
  // Only gemma4 models on a version below 0.19.0 are reported: 0 and 0.x count as old, a 0.19.0
  // pre-release does not, and a missing version or a non-gemma4 model reports nothing.
  const Case cases[] = {
      {"0.18.3", "gemma4:e4b", true},      {"0", "gemma4:e4b", true},      {"0.x", "gemma4:e2b", true},
      {"0.19.0", "gemma4:e4b", false},     {"1.0", "gemma4:e4b", false},   {"0.19.0-rc1", "gemma4:e4b", false},
      {std::nullopt, "gemma4:e4b", false}, {"0.18.3", "llama3:8b", false},
  };
  for (const auto& row : cases) {
    use_offline(row.model);
    serve_ollama(row.version, {row.model});
    ollama.clear_requests();
    LogCapture log;
    // The old-server report is an error line, yet the run still formats and returns the chat
    // reply.
    EXPECT_EQ(run(kInput, "chat"), "整形済み") << row.version.value_or("none");
    EXPECT_EQ(log.count(spdlog::level::err, old_server), row.reported ? 1u : 0u) << row.version.value_or("none");
    if (row.reported) {
      EXPECT_TRUE(log.contains("Ollamaサーバーが古い (version=" + *row.version + ")"));
    }
    if (!row.version) {
      EXPECT_TRUE(log.contains("server_version=None"));
    }
  }
}

}  // namespace
}  // namespace tamberly::services
