/*
 * Tests the command dispatcher end to end through the fixture's call helper. Names are matched
 * exactly, and a refused name is left unanswered for the shell. Arguments are checked by key and
 * type before any handler runs. Commands whose registered state is missing either fail or only
 * log, depending on whether they can fail. Synchronous handlers run inside handle() and
 * asynchronous ones on runtime tasks. Several tests register small fakes for the tray, widget,
 * menu, save dialog and speech engine in the state registry, then check that each command reaches
 * them and answers in the shape its result kind sets.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "commands/desktop_surfaces.h"
#include "coordinator/app_state.h"
#include "core/channel.h"
#include "dispatcher_fixture.h"
#include "log_capture.h"
#include "platform/file_save_dialog.h"
#include "services/model_manager.h"
#include "services/offline_engine.h"
#include "services/settings_service.h"
#include "shortcut/active_hotkeys.h"
#include "shortcut/hotkeys.h"
#include "shortcut/shortcut_status.h"

namespace tamberly::commands::testing {
namespace {

using Json = nlohmann::json;
using tamberly::testing::LogCapture;

TEST_F(DispatcherTest, FindsCommandsByExactNameOnlyAndLeavesOtherNamesToTheShell) {
  register_database();
  const Answer version = call("get_app_version");
  ASSERT_TRUE(version.taken);
  ASSERT_TRUE(version.outcome);
  EXPECT_EQ(*version.outcome, "1.0.0");
  // A different case, a trailing blank, camel case, an empty name and a plugin-style name are all
  // refused, so the fixture answers them in the shell's place.
  for (const char* name : {"Get_app_version", "get_app_version ", "getAppVersion", "GET_SETTINGS", "", "plugin:x"}) {
    EXPECT_FALSE(call(name).taken) << name;
  }
}

// The bad-request table: argument errors and their texts, before any handler runs.
TEST_F(DispatcherTest, RefusesBadArgumentsWithTheirTexts) {
  register_database();
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // Every error has the form "invalid args `<key>` for command `<command>`: <reason>". Keys are
  // camel case, so "model_id" does not supply "modelId". An array of arguments supplies no key at
  // all. Once "query" is present, the next missing key ("limit") is reported.
  const Case cases[] = {
      {"download_model",
       {{"model_id", "whisper-small"}},
       "invalid args `modelId` for command `download_model`: command download_model missing required key modelId"},
      {"search_history", Json::array(),
       "invalid args `query` for command `search_history`: command search_history missing required key query"},
      {"search_history",
       {{"query", "a"}, {"offset", 0}},
       "invalid args `limit` for command `search_history`: command search_history missing required key limit"},
      {"set_api_key",
       {{"key", 5}},
       "invalid args `key` for command `set_api_key`: invalid type: integer `5`, expected a string"},
      {"set_api_key",
       {{"key", nullptr}},
       "invalid args `key` for command `set_api_key`: invalid type: null, expected a string"},
      {"get_history",
       {{"offset", 0}, {"limit", 20.5}},
       "invalid args `limit` for command `get_history`: invalid type: floating point `20.5`, expected u64"},
      {"get_history",
       {{"offset", 0}, {"limit", -1}},
       "invalid args `limit` for command `get_history`: invalid value: integer `-1`, expected u64"},
      {"get_history",
       {{"offset", "0"}, {"limit", 20}},
       "invalid args `offset` for command `get_history`: invalid type: string \"0\", expected u64"},
      {"save_widget_position",
       {{"x", 3000000000LL}, {"y", 0}},
       "invalid args `x` for command `save_widget_position`: invalid value: integer `3000000000`, expected i32"},
      {"set_widget_visible",
       {{"visible", "yes"}},
       "invalid args `visible` for command `set_widget_visible`: invalid type: string \"yes\", expected a boolean"},
      {"reorder_format_categories",
       {{"orderedIds", {"a", 1}}},
       "invalid args `orderedIds` for command `reorder_format_categories`: invalid type: integer `1`, expected a "
       "string"},
      {"reorder_format_categories",
       {{"orderedIds", "a"}},
       "invalid args `orderedIds` for command `reorder_format_categories`: invalid type: string \"a\", expected a "
       "sequence"},
      {"add_format_category",
       {{"name", "x"}, {"processPatterns", Json::array()}, {"browserKeywords", Json::object()}},
       "invalid args `browserKeywords` for command `add_format_category`: invalid type: map, expected a sequence"},
      {"set_auto_start",
       {{"enabled", 1}},
       "invalid args `enabled` for command `set_auto_start`: invalid type: integer `1`, expected a boolean"},
  };
  // Each case must be taken yet answered with an error, so the handler never sees the bad
  // arguments.
  for (const auto& c : cases) {
    const Answer answer = call(c.command, c.args);
    ASSERT_TRUE(answer.taken) << c.command;
    ASSERT_FALSE(answer.outcome) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.outcome.error(), c.error);
  }
  // A whole record is read by its own rules; its reader's text goes into the same frame.
  const Answer category = call("update_format_category", {{"category", {{"id", "x"}}}});
  ASSERT_FALSE(category.outcome);
  EXPECT_TRUE(category.outcome.error().starts_with("invalid args `category` for command `update_format_category`: "))
      << category.outcome.error();
  EXPECT_NE(category.outcome.error().find("struct FormatCategory"), std::string::npos) << category.outcome.error();
}

TEST_F(DispatcherTest, IgnoresMembersNoArgumentAsksFor) {
  register_database();
  // "model_id" is not an argument of get_history, so it is ignored and the empty page comes back.
  const Answer page = call("get_history", {{"offset", 0}, {"limit", 20}, {"model_id", "x"}});
  ASSERT_TRUE(page.outcome) << page.outcome.error();
  EXPECT_EQ(page.outcome->dump(), R"({"entries":[],"totalCount":0})");
}

TEST_F(DispatcherTest, ACommandWhoseStateIsNotRegisteredFailsWithoutRunningItsBody) {
  const Answer settings = call("get_settings");
  ASSERT_FALSE(settings.outcome);
  // Without the database registered, the error names both the missing field and the command.
  EXPECT_EQ(settings.outcome.error(),
            "state not managed for field `db` on command `get_settings`: it is not registered with the application");
  const Answer rule = call("add_rule", {{"content", "敬体で"}});
  ASSERT_FALSE(rule.outcome);
  EXPECT_TRUE(rule.outcome.error().starts_with("state not managed for field `db` on command `add_rule`"));
  const Answer models = call("list_models");
  ASSERT_FALSE(models.outcome);
  EXPECT_TRUE(
      models.outcome.error().starts_with("state not managed for field `modelManager` on command `list_models`"));
  // No rule row exists after the failed add_rule, which shows its body never ran.
  EXPECT_EQ(db::testing::scalar<std::int64_t>(*database_, "SELECT COUNT(*) FROM prompt_rules"), 0);
}

TEST_F(DispatcherTest, RunsSynchronousCommandsOnTheCallingThreadAndAsynchronousOnesOnTheTaskPool) {
  register_database();
  // The ids are atomic because the asynchronous handler writes its id from a task thread while
  // this thread reads it.
  std::atomic<std::thread::id> sync_thread;
  std::atomic<std::thread::id> async_thread;
  auto handlers = make_command_handlers();
  handlers["get_app_version"] = [&sync_thread](const CommandCall&) -> core::CommandOutcome {
    sync_thread = std::this_thread::get_id();
    return Json("probe");
  };
  handlers["get_settings"] = [&async_thread](const CommandCall&) -> core::CommandOutcome {
    async_thread = std::this_thread::get_id();
    return nullptr;
  };
  auto dispatcher = make_dispatcher(std::move(handlers));

  // Synchronous: answered before handle() returns, on this thread.
  bool answered_in_handle = false;
  // The callback only sets a flag, so checking it right after handle() shows the answer came from
  // inside that call.
  core::CommandReply sync_reply("get_app_version", [&](core::CommandOutcome) { answered_in_handle = true; });
  EXPECT_TRUE(dispatcher->handle({"get_app_version", Json::object(), "main"}, sync_reply));
  EXPECT_TRUE(answered_in_handle);
  EXPECT_EQ(sync_thread.load(), std::this_thread::get_id());

  // Asynchronous: a task of the runtime answers.
  const Answer async_answer = call(*dispatcher, "get_settings");
  ASSERT_TRUE(async_answer.outcome);
  EXPECT_NE(async_thread.load(), std::thread::id());
  // A non-default id that differs from this thread's id shows the handler ran on another thread.
  EXPECT_NE(async_thread.load(), std::this_thread::get_id());
}

TEST_F(DispatcherTest, AnswersAsTheResultKindSays) {
  register_database();
  // A value or an error.
  EXPECT_EQ(*call("get_app_version").outcome, "1.0.0");
  const Answer missing_key = call("get_api_key");
  ASSERT_FALSE(missing_key.outcome);
  // A fallible command passes the handler's error text through unchanged.
  EXPECT_EQ(missing_key.outcome.error(), "APIキーが未設定です");
  // A bare value, never a failure.
  EXPECT_EQ(*call("get_api_key_exists").outcome, false);
  secrets_.put("openai-api-key", "sk-test-1234");
  EXPECT_EQ(*call("get_api_key_exists").outcome, true);
  // The stored key is shown masked, keeping its first three and last four characters with four
  // asterisks between them.
  EXPECT_EQ(*call("get_api_key").outcome, "sk-****1234");
  // Nothing: null, whatever the handler gave.
  auto handlers = make_command_handlers();
  // This handler returns a string, yet a command with no result is still answered with null.
  handlers["rebuild_tray_menu"] = [](const CommandCall&) -> core::CommandOutcome { return Json("ignored"); };
  auto dispatcher = make_dispatcher(std::move(handlers));
  EXPECT_EQ(*call(*dispatcher, "rebuild_tray_menu").outcome, nullptr);
}

TEST_F(DispatcherTest, SetApiKeyStoresTheKeyAsReceivedAndReportsStoreFailures) {
  const Answer stored = call("set_api_key", {{"key", " sk-with-blanks "}});
  ASSERT_TRUE(stored.outcome) << stored.outcome.error();
  EXPECT_EQ(*stored.outcome, nullptr);
  // The key is stored as received, blanks included; nothing trims it.
  EXPECT_EQ(secrets_.get("openai-api-key"), " sk-with-blanks ");

  // Making the store fail to open turns set_api_key into an error that wraps the store's message
  // in two fixed prefixes.
  secrets_.open_error =
      platform::SecretStoreError{platform::SecretStoreError::Kind::Locked, "キーリングがロックされています"};
  const Answer refused = call("set_api_key", {{"key", "sk-new"}});
  ASSERT_FALSE(refused.outcome);
  EXPECT_EQ(refused.outcome.error(), "APIエラー: キーチェーンエントリの作成に失敗: キーリングがロックされています");
}

// Counts refreshes and keeps the language of the settings it was last refreshed with.
class FakeTray final : public ITrayMenu {
 public:
  void refresh(const models::Settings& settings) override {
    ++refreshes;
    language = settings.language;
  }
  int refreshes = 0;
  std::string language;
};

// Counts shows and hides, keeps the last saved position, and always reports the cursor as over the
// bar.
class FakeWidget final : public IWidgetWindow {
 public:
  void show() override { ++shows; }
  void hide() override { ++hides; }
  void save_position(std::int32_t x, std::int32_t y) override { saved = {x, y}; }
  bool is_cursor_over_bar() override { return true; }
  int shows = 0;
  int hides = 0;
  std::pair<std::int32_t, std::int32_t> saved{0, 0};
};

TEST_F(DispatcherTest, TrayAndWidgetCommandsUseWhatIsRegisteredAndOtherwiseLogAnInternalError) {
  register_database();
  {
    LogCapture log;
    // Without a tray or widget registered these commands still answer null; the missing state is
    // only logged.
    EXPECT_EQ(*call("rebuild_tray_menu").outcome, nullptr);
    EXPECT_EQ(*call("set_widget_visible", {{"visible", true}}).outcome, nullptr);
    EXPECT_TRUE(log.contains(state_not_managed_text("trayMenu", "rebuild_tray_menu")));
    EXPECT_TRUE(log.contains(state_not_managed_text("widgetWindow", "set_widget_visible")));
  }
  auto tray = std::make_shared<FakeTray>();
  auto widget = std::make_shared<FakeWidget>();
  states_.manage<ITrayMenu>(tray);
  states_.manage<IWidgetWindow>(widget);
  {
    // The guard holds the database lock only within this block, so the commands called afterwards
    // can take it.
    auto guard = database_->lock();
    // Setting values are stored as JSON text, hence the quoted "en".
    ASSERT_TRUE(services::save_setting(*guard, "language", "\"en\""));
  }
  EXPECT_EQ(*call("rebuild_tray_menu").outcome, nullptr);
  EXPECT_EQ(tray->refreshes, 1);
  // The tray is refreshed from the settings read back from the database, not from arguments.
  EXPECT_EQ(tray->language, "en") << "the menu is built from the stored settings";
  EXPECT_EQ(*call("set_widget_visible", {{"visible", true}}).outcome, nullptr);
  EXPECT_EQ(*call("set_widget_visible", {{"visible", false}}).outcome, nullptr);
  EXPECT_EQ(widget->shows, 1);
  EXPECT_EQ(widget->hides, 1);
  EXPECT_EQ(*call("save_widget_position", {{"x", -20}, {"y", 500}}).outcome, nullptr);
  // Negative coordinates pass through, as the argument type is a signed 32-bit integer.
  EXPECT_EQ(widget->saved, std::make_pair(-20, 500));
  EXPECT_EQ(*call("is_cursor_over_widget_bar").outcome, true);
}

class FakeWidgetMenu final : public IWidgetMenu {
 public:
  void show_context_menu() override { ++shown; }
  std::atomic<int> shown = 0;
};

TEST_F(DispatcherTest, TheWidgetMenuOpensThroughWhatIsRegisteredAndOtherwiseOnlyLogs) {
  auto [tx, rx] = core::make_channel<coordinator::CoordinatorCommand>();
  // The command under test needs the app state registered so that only the menu is missing.
  states_.manage(std::make_shared<coordinator::AppState>(
      coordinator::AppState{std::move(tx), std::make_shared<coordinator::SharedRecordingState>()}));
  {
    LogCapture log;
    EXPECT_EQ(*call("show_widget_context_menu").outcome, nullptr);
    // A missing menu is logged, but the command still answers null.
    EXPECT_TRUE(log.contains("state not managed for field `widgetMenu` on command `show_widget_context_menu`"));
  }
  auto menu = std::make_shared<FakeWidgetMenu>();
  states_.manage<IWidgetMenu>(menu);
  EXPECT_EQ(*call("show_widget_context_menu").outcome, nullptr);
  EXPECT_EQ(menu->shown, 1);
}

TEST_F(DispatcherTest, CommandsThatCannotFailAnswerNeutrallyWithoutTheirSubsystem) {
  register_database();
  // With no widget registered, the cursor check answers false rather than failing.
  EXPECT_EQ(*call("is_cursor_over_widget_bar").outcome, false);
  EXPECT_EQ(*call("update_tray_language", {{"language", "en"}}).outcome, nullptr);
}

// Saves into one path the test chose, as the user would in the dialog.
class ChosenPathDialog final : public platform::IFileSaveDialog {
 public:
  explicit ChosenPathDialog(std::filesystem::path path) : path_(std::move(path)) {}
  std::optional<std::filesystem::path> choose_path(const platform::SaveDialogRequest& request) override {
    last_request = request;
    return path_;
  }
  platform::SaveDialogRequest last_request;

 private:
  std::filesystem::path path_;
};

TEST_F(DispatcherTest, DictionaryCsvExportSavedWithSaveTextFileImportsBack) {
  register_database();
  const Json entries[] = {{{"reading", "かんま"}, {"display", "a, \"b\""}},
                          {{"reading", " まえ"}, {"display", "表記"}}};
  for (const auto& entry : entries) ASSERT_TRUE(call("add_dictionary_entry", entry).outcome);
  const Answer exported = call("export_dictionary_csv");
  ASSERT_TRUE(exported.outcome) << exported.outcome.error();

  const Answer unregistered = call("save_text_file", {{"defaultName", "Tamberly_dictionary.csv"},
                                                      {"content", *exported.outcome},
                                                      {"filterName", "CSV"},
                                                      {"filterExtensions", {"csv"}}});
  ASSERT_FALSE(unregistered.outcome);
  // Unlike the tray and widget commands, save_text_file fails outright when no save dialog is
  // registered.
  EXPECT_EQ(unregistered.outcome.error(), state_not_managed_text("fileSaveDialog", "save_text_file"));

  auto dialog = std::make_shared<ChosenPathDialog>(dir_ / "Tamberly_dictionary.csv");
  states_.manage<platform::IFileSaveDialog>(dialog);
  const Answer saved = call("save_text_file", {{"defaultName", "Tamberly_dictionary.csv"},
                                               {"content", *exported.outcome},
                                               {"filterName", "CSV"},
                                               {"filterExtensions", {"csv"}}});
  ASSERT_TRUE(saved.outcome) << saved.outcome.error();
  EXPECT_EQ(*saved.outcome, true);
  EXPECT_EQ(dialog->last_request.default_name, "Tamberly_dictionary.csv");
  // Reading in binary mode keeps line breaks as written, so the file can be compared byte for byte
  // with the exported text.
  std::ifstream file(dir_ / "Tamberly_dictionary.csv", std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The file holds exactly the content argument, with nothing added or changed.
  EXPECT_EQ(written, exported.outcome->get<std::string>());

  ASSERT_TRUE(call("clear_dictionary").outcome);
  const Answer imported = call("import_dictionary_csv", {{"csvContent", written}, {"mode", "skip"}});
  ASSERT_TRUE(imported.outcome) << imported.outcome.error();
  // Import returns the inserted entries in file order, so index i lines up with entries[i].
  ASSERT_EQ(imported.outcome->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ((*imported.outcome)[i]["reading"], entries[i]["reading"]);
    EXPECT_EQ((*imported.outcome)[i]["display"], entries[i]["display"]);
  }
}

TEST_F(DispatcherTest, EveryCommandHasAHandlerAndNoHandlerLacksACommand) {
  const auto handlers = make_command_handlers();
  // Together the two loops show the registry's commands and the handler table match one to one,
  // and the table holds 64 handlers.
  for (const auto& command : registry_.commands()) {
    EXPECT_TRUE(handlers.contains(command.name)) << command.name;
  }
  for (const auto& [name, handler] : handlers) EXPECT_NE(registry_.find(name), nullptr) << name;
  EXPECT_EQ(handlers.size(), 64u);
}

TEST_F(DispatcherTest, AHandlerThatThrowsAnswersWithAnErrorAndTheDispatcherGoesOn) {
  register_database();
  auto handlers = make_command_handlers();
  handlers["list_rules"] = [](const CommandCall&) -> core::CommandOutcome { throw std::runtime_error("boom"); };
  auto dispatcher = make_dispatcher(std::move(handlers));
  LogCapture log;
  const Answer failed = call(*dispatcher, "list_rules");
  ASSERT_FALSE(failed.outcome);
  // A throwing handler answers with "command <name> failed: " followed by the exception's message.
  EXPECT_EQ(failed.outcome.error(), "command list_rules failed: boom");
  // The exception message is logged once, at error level.
  EXPECT_EQ(log.count(spdlog::level::err, "boom"), 1u);
  // A later command on the same dispatcher is still answered, so one throw does not stop it.
  EXPECT_TRUE(call(*dispatcher, "clear_rules").outcome);
}

TEST_F(DispatcherTest, RoutesArgumentsToTheCommandBodiesAndWritesRecordsInTheirShape) {
  register_database();
  const Answer added = call("add_format_category", {{"name", "チャット"},
                                                    {"processPatterns", {"slack.exe"}},
                                                    {"browserKeywords", Json::array()},
                                                    {"formatPrompt", "短く"}});
  ASSERT_TRUE(added.outcome) << added.outcome.error();
  // An ordered JSON copy keeps member order, so the first key shows that records are written in
  // declaration order.
  nlohmann::ordered_json category = *added.outcome;
  EXPECT_EQ(category.begin().key(), "id") << "members in declaration order";
  // Overrides were not given, so they come back as null.
  EXPECT_TRUE(category["overrides"].is_null());

  category["name"] = "チャット2";
  category["overrides"] = {{"translationEnabled", true}};
  // Dumping and parsing turns the ordered copy back into the plain JSON type that call expects.
  const Answer updated = call("update_format_category", {{"category", Json::parse(category.dump())}});
  ASSERT_TRUE(updated.outcome) << updated.outcome.error();
  EXPECT_EQ(*updated.outcome, nullptr);

  const Answer listed = call("list_format_categories");
  ASSERT_TRUE(listed.outcome);
  bool found = false;
  for (const auto& item : *listed.outcome) {
    if (item["id"] != category["id"]) continue;
    found = true;
    EXPECT_EQ(item["name"], "チャット2");
    EXPECT_EQ(item["overrides"]["translationEnabled"], true);
    // Only translationEnabled was set in the overrides, so the other members read back as null.
    EXPECT_TRUE(item["overrides"]["icon"].is_null());
  }
  EXPECT_TRUE(found);

  const Answer rule = call("add_rule", {{"content", "敬体で"}});
  ASSERT_TRUE(rule.outcome);
  EXPECT_EQ((*rule.outcome)["content"], "敬体で");
  // A 201-character query is over the 200-character limit and is refused with the service's
  // message.
  const Answer too_long = call("search_history", {{"query", std::string(201, 'a')}, {"offset", 0}, {"limit", 20}});
  ASSERT_FALSE(too_long.outcome);
  EXPECT_EQ(too_long.outcome.error(), "検索クエリは200文字以内で入力してください");
}

TEST_F(DispatcherTest, ModelCommandsReachTheRegisteredModelManager) {
  auto manager = std::make_shared<services::ModelManager>(events_, dir_.path());
  states_.manage(manager);
  const Answer models = call("list_models");
  ASSERT_TRUE(models.outcome) << models.outcome.error();
  ASSERT_FALSE(models.outcome->empty());
  EXPECT_EQ((*models.outcome)[0]["isDownloaded"], false);

  const std::string id = (*models.outcome)[0]["id"];
  const std::string filename = (*models.outcome)[0]["filename"];
  { std::ofstream(manager->models_dir() / filename) << "model"; }
  EXPECT_EQ((*call("list_models").outcome)[0]["isDownloaded"], true);
  const Answer present = call("download_model", {{"modelId", id}});
  ASSERT_TRUE(present.outcome) << present.outcome.error();
  // Asking to download a model that is already present answers null.
  EXPECT_EQ(*present.outcome, nullptr);
  const Answer unknown = call("download_model", {{"modelId", "no-such-model"}});
  ASSERT_FALSE(unknown.outcome);
  // An unknown id is reported inside the download failure message.
  EXPECT_EQ(unknown.outcome.error(), "モデルのダウンロードに失敗しました: 不明なモデルID: no-such-model");
  const Answer cancelled = call("cancel_model_download");
  ASSERT_TRUE(cancelled.outcome) << cancelled.outcome.error();
  EXPECT_EQ(*cancelled.outcome, nullptr);
  const Answer deleted = call("delete_model", {{"modelId", id}});
  ASSERT_TRUE(deleted.outcome) << deleted.outcome.error();
  EXPECT_FALSE(std::filesystem::exists(manager->models_dir() / filename));
  const auto events = events_.all();
  ASSERT_FALSE(events.empty());
  // Deleting a model emits model-deleted as the last event.
  EXPECT_EQ(events.back().first, "model-deleted");
}

// Answers every transcription with a fixed text.
class FixedTextEngine final : public speech::SpeechEngine {
 public:
  speech::EngineInfo engine_info() const override { return {}; }
  speech::EngineResult<speech::TranscriptionResult> transcribe_samples(std::span<const float>,
                                                                       const speech::SpeechParams&) override {
    return speech::TranscriptionResult{.text = "fixed", .segments = std::nullopt};
  }
};

TEST_F(DispatcherTest, ModelStatusComesFromTheOfflineEngineAndDeletingItsModelUnloadsItFirst) {
  const Answer unregistered = call("get_model_status");
  ASSERT_FALSE(unregistered.outcome);
  EXPECT_TRUE(unregistered.outcome.error().starts_with(
      "state not managed for field `offlineEngine` on command `get_model_status`"));

  auto manager = std::make_shared<services::ModelManager>(events_, dir_.path());
  states_.manage(manager);
  auto engine = std::make_shared<services::OfflineTranscriptionEngine>(services::OfflineEngineOptions{
      .events = std::shared_ptr<core::IEventSink>(std::shared_ptr<void>(), &events_),
      .usage = std::shared_ptr<services::ModelUsage>(manager, &manager->usage()),
      .load = [](models::EngineType,
                 const std::filesystem::path&) -> speech::EngineResult<std::unique_ptr<speech::SpeechEngine>> {
        return std::make_unique<FixedTextEngine>();
      },
      .watcher = services::IdleWatcher::None,
  });
  states_.manage(engine);
  EXPECT_EQ(*call("get_model_status").outcome,
            (nlohmann::ordered_json{{"loadedModelId", nullptr}, {"isLoaded", false}, {"isLoading", false}}));

  const auto& entry = services::MODEL_CATALOG[0];
  const auto path = services::model_path(manager->models_dir(), entry);
  { std::ofstream(path) << "model"; }
  // Running a transcription loads the model, so the status that follows reports it loaded.
  ASSERT_EQ(engine->run_offline_transcription({.model_id = std::string(entry.id),
                                               .engine_type = entry.engine_type,
                                               .model_path = path,
                                               .samples = {0.1f},
                                               .language = "ja",
                                               .initial_prompt = std::nullopt}),
            "fixed");
  EXPECT_EQ(call("get_model_status").outcome->dump(),
            R"({"loadedModelId":")" + std::string(entry.id) + R"(","isLoaded":true,"isLoading":false})");

  const Answer deleted = call("delete_model", {{"modelId", std::string(entry.id)}});
  ASSERT_TRUE(deleted.outcome) << deleted.outcome.error();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ((*call("get_model_status").outcome)["isLoaded"], false);
  const auto events = events_.all();
  ASSERT_GE(events.size(), 2u);
  // Deleting a loaded model first unloads it, so the unload event comes just before model-deleted.
  EXPECT_EQ(events[events.size() - 2].first, "model-state-changed");
  EXPECT_EQ(events[events.size() - 2].second["eventType"], "unloaded");
  EXPECT_EQ(events.back().first, "model-deleted");
}

TEST_F(DispatcherTest, ManyAsynchronousCommandsRunAtOnceAndEachIsAnswered) {
  register_database();
  auto dispatcher = make_dispatcher();
  constexpr int kCalls = 32;
  std::vector<std::future<core::CommandOutcome>> futures;
  for (int i = 0; i < kCalls; ++i) {
    auto promise = std::make_shared<std::promise<core::CommandOutcome>>();
    futures.push_back(promise->get_future());
    // Each reply fulfils its own promise, so every one of the 32 answers can be awaited on its
    // own.
    core::CommandReply reply("add_rule",
                             [promise](core::CommandOutcome outcome) { promise->set_value(std::move(outcome)); });
    // All calls are handed over before any answer is awaited, so the asynchronous handlers can
    // overlap.
    ASSERT_TRUE(dispatcher->handle({"add_rule", {{"content", "rule " + std::to_string(i)}}, "main"}, reply));
  }
  for (auto& future : futures) {
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(future.get());
  }
  // One row per call shows no concurrent insert was lost.
  EXPECT_EQ(db::testing::scalar<std::int64_t>(*database_, "SELECT COUNT(*) FROM prompt_rules"), kCalls);
}

TEST_F(DispatcherTest, HotkeyCommandsReachTheRegisteredBindingsAndStatus) {
  register_database();
  const Answer missing = call("suspend_hotkey_binding", {{"id", "toggle"}});
  ASSERT_FALSE(missing.outcome);
  EXPECT_TRUE(
      missing.outcome.error().starts_with("state not managed for field `bindings` on command "
                                          "`suspend_hotkey_binding`"));
  const Answer no_status = call("get_shortcut_status");
  ASSERT_FALSE(no_status.outcome);
  // With bindings registered but no status, get_shortcut_status fails on the status field instead.
  EXPECT_TRUE(no_status.outcome.error().starts_with("state not managed for field `status`"));

  // The four texts are, in order, the toggle key, the toggle modifiers as a JSON array, the
  // push-to-talk key and its modifiers.
  auto live = shortcut::live_bindings_from_texts({"Space", R"(["Ctrl","Shift"])", "KeyA", R"(["Ctrl","Shift"])"});
  auto bindings = std::make_shared<shortcut::ActiveHotkeys>(live.toggle, live.ptt);
  states_.manage(bindings);
  states_.manage(std::make_shared<shortcut::ShortcutStatusCell>(
      shortcut::ShortcutStatus{shortcut::HotkeyImplementation::Keyhook, true, std::nullopt, {}}));

  const Answer map = call("get_hotkey_bindings");
  ASSERT_TRUE(map.outcome) << map.outcome.error();
  EXPECT_EQ(
      map.outcome->dump(),
      R"({"toggle":{"key":"Space","modifiers":["Ctrl","Shift"]},"ptt":{"key":"KeyA","modifiers":["Ctrl","Shift"]}})");
  const Answer changed =
      call("change_hotkey_binding", {{"id", "toggle"}, {"key", "KeyK"}, {"modifiers", {"Ctrl", "Alt"}}});
  ASSERT_TRUE(changed.outcome) << changed.outcome.error();
  EXPECT_EQ(changed.outcome->dump(),
            R"({"success":true,"binding":{"key":"KeyK","modifiers":["Ctrl","Alt"]},"error":null})");
  EXPECT_EQ(*call("suspend_hotkey_binding", {{"id", "ptt"}}).outcome, nullptr);
  // Suspending and resuming change the registered bindings object itself, as its snapshot shows.
  EXPECT_TRUE(bindings->snapshot().ptt.suspended);
  EXPECT_EQ(*call("resume_hotkey_binding", {{"id", "ptt"}}).outcome, nullptr);
  EXPECT_FALSE(bindings->snapshot().ptt.suspended);
  // The status record's members are written in snake case, unlike the camel-case records above.
  EXPECT_EQ(call("get_shortcut_status").outcome->dump(),
            R"({"implementation":"keyhook","ptt_supported":true,"fallback_reason":null,"unavailable_bindings":[]})");
  EXPECT_EQ(*call("open_accessibility_settings").outcome, nullptr);
}

}  // namespace
}  // namespace tamberly::commands::testing
