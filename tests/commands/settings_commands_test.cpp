/*
 * Exercises the settings commands: reading all settings over their defaults, updating one
 * allow-listed key, keeping a local model server in step with the settings that need it, and
 * turning auto-start on or off. The fakes stand in for the local server and the autostart
 * registration and count their calls, so a test can check what an update set off. Some tests call
 * the command functions directly with the fixture's database. Others go through the dispatcher's
 * `call`, which needs the database and other states registered first.
 */
#include "commands/settings_commands.h"

#include <gtest/gtest.h>

#include <mutex>

#include "dispatcher_fixture.h"
#include "log_capture.h"
#include "services/settings_service.h"

namespace tamberly::commands::testing {
namespace {

using tamberly::testing::LogCapture;

// Returns the raw stored text. It gives nullopt both when the key is absent and when the read
// fails, and the read failure also fails the test.
std::optional<std::string> stored(db::Database& database, std::string_view key) {
  auto guard = database.lock();
  auto value = services::get_setting(*guard, key);
  EXPECT_TRUE(value);
  return value ? *value : std::nullopt;
}

// Counters are read through locked accessors. run_in_order runs the task at once on the caller, so
// its effects are visible as soon as update_setting returns.
class FakeLocalServer final : public services::ILocalLlmServer {
 public:
  bool is_installed() override { return installed; }
  core::AppResult<void> ensure_server() override {
    std::lock_guard lock(mutex_);
    ++ensures_;
    // Each attempt is counted, including one that fails with start_error.
    if (start_error) return std::unexpected(*start_error);
    return {};
  }
  void stop_started_server() override {
    std::lock_guard lock(mutex_);
    ++stops_;
  }
  void run_in_order(std::string, std::function<void(ILocalLlmServer&)> task) override { task(*this); }
  int ensures() {
    std::lock_guard lock(mutex_);
    return ensures_;
  }
  int stops() {
    std::lock_guard lock(mutex_);
    return stops_;
  }

  bool installed = true;
  std::optional<core::AppError> start_error;

 private:
  std::mutex mutex_;
  int ensures_ = 0;
  int stops_ = 0;
};

// enable is counted before it fails with the preset error, if one is set. disable always succeeds.
class FakeAutostart final : public platform::IAutostart {
 public:
  std::expected<void, std::string> enable() override {
    ++enables;
    if (error) return std::unexpected(*error);
    return {};
  }
  std::expected<void, std::string> disable() override {
    ++disables;
    return {};
  }
  int enables = 0;
  int disables = 0;
  std::optional<std::string> error;
};

using SettingsCommands = DispatcherTest;

TEST_F(SettingsCommands, GetSettingsAnswersTheDefaultsOfAnEmptyTableAndStoredValuesOverThem) {
  register_database();
  const Answer defaults = call("get_settings");
  ASSERT_TRUE(defaults.outcome) << defaults.outcome.error();
  // An empty table answers exactly the defaults of Settings{}, which have 50 keys.
  EXPECT_EQ(*defaults.outcome, nlohmann::ordered_json(models::Settings{}));
  EXPECT_EQ(defaults.outcome->size(), 50u);

  ASSERT_TRUE(call("update_setting", {{"key", "language"}, {"value", "\"en\""}}).outcome);
  // The text is stored even though it is not JSON. On reading, that field falls back to its
  // default of 3, while the raw text stays in the table.
  ASSERT_TRUE(call("update_setting", {{"key", "silence_threshold_sec"}, {"value", "not json"}}).outcome)
      << "a value is stored as received";
  const Answer changed = call("get_settings");
  EXPECT_EQ((*changed.outcome)["language"], "en");
  EXPECT_EQ((*changed.outcome)["silenceThresholdSec"], 3) << "an unreadable value reads as its default";
  EXPECT_EQ(stored(*database_, "silence_threshold_sec"), "not json");
}

TEST_F(SettingsCommands, UpdateSettingAcceptsOnlyTheListedKeys) {
  LogCapture log;
  EXPECT_TRUE(update_setting(*database_, nullptr, {"widget_position_x", "120"}));
  EXPECT_EQ(stored(*database_, "widget_position_x"), "120");
  EXPECT_TRUE(log.contains("設定を更新: widget_position_x"));
  // These keys are refused: ones outside the allow-list, the empty key, a different case and a
  // trailing space. Each refusal gives an error naming the key, adds exactly one warning and
  // stores nothing.
  for (const char* key : {"widget_display_preset_prev", "show_widget", "", "Language", "language "}) {
    const std::size_t warnings = log.count(spdlog::level::warn, "不正な設定キーを無視: ");
    const auto refused = update_setting(*database_, nullptr, {key, "true"});
    ASSERT_FALSE(refused) << key;
    EXPECT_EQ(refused.error(), std::string("不正な設定キー: ") + key);
    EXPECT_EQ(log.count(spdlog::level::warn, "不正な設定キーを無視: "), warnings + 1) << key;
    EXPECT_EQ(log.records().back().message, std::string("不正な設定キーを無視: ") + key);
    EXPECT_EQ(stored(*database_, key), std::nullopt) << key;
  }
}

TEST_F(SettingsCommands, UpdateSettingBringsTheLocalServerInLineWithTheSettingsThatNeedIt) {
  auto server = std::make_shared<FakeLocalServer>();
  const auto update = [&](const char* key, const char* value) {
    EXPECT_TRUE(update_setting(*database_, server, {key, value}));
  };
  // Offline rules mode with formatting off needs no server, so it stops once. Turning formatting
  // on then starts it.
  update("output_rules_mode", "\"offline\"");
  EXPECT_EQ(server->stops(), 1) << "formatting is off: nothing needs the server";
  update("format_enabled", "true");
  EXPECT_EQ(server->ensures(), 1);
  update("output_rules_model", "\"gemma\"");
  EXPECT_EQ(server->ensures(), 1) << "a model change never starts or stops anything";
  EXPECT_EQ(server->stops(), 1);
  update("format_enabled", "false");
  EXPECT_EQ(server->stops(), 2);

  // When the server is needed but not installed, nothing is started.
  server->installed = false;
  update("format_enabled", "true");
  EXPECT_EQ(server->ensures(), 1) << "needed but not installed: nothing to start";

  server->installed = true;
  server->start_error = core::AppError::OllamaServer("起動タイムアウト");
  LogCapture log;
  // A failed start is attempted and logged as a warning, yet the update itself still succeeds.
  update("translation_enabled", "true");
  EXPECT_EQ(server->ensures(), 2);
  EXPECT_EQ(log.count(spdlog::level::warn, "Ollamaサーバーの自動起動に失敗: "), 1u);
}

TEST_F(SettingsCommands, SetAutoStartStoresTheFlagThenRegistersAndKeepsTheFlagWhenRegistrationFails) {
  FakeAutostart autostart;
  LogCapture log;
  // Disabling registers the change, stores "false" and logs it.
  ASSERT_TRUE(set_auto_start(*database_, autostart, {false}));
  EXPECT_EQ(autostart.disables, 1);
  EXPECT_EQ(stored(*database_, "auto_start"), "false");
  EXPECT_TRUE(log.contains("自動起動設定を変更: enabled=false"));

  autostart.error = "自動起動エントリの書き込みに失敗: Permission denied";
  // The flag is stored before registration, so a failed enable leaves "true" stored. The error is
  // passed through unchanged and no success line is logged.
  const auto failed = set_auto_start(*database_, autostart, {true});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "自動起動エントリの書き込みに失敗: Permission denied");
  EXPECT_EQ(stored(*database_, "auto_start"), "true");
  EXPECT_FALSE(log.contains("自動起動設定を変更: enabled=true"));
}

TEST_F(SettingsCommands, SetAutoStartThroughTheDispatcherNeedsARegisteredAutostart) {
  register_database();
  // Without a managed autostart the dispatcher refuses the call before the handler runs, so
  // nothing is stored.
  const Answer missing = call("set_auto_start", {{"enabled", true}});
  ASSERT_FALSE(missing.outcome);
  EXPECT_EQ(missing.outcome.error(), state_not_managed_text("autostart", "set_auto_start"));
  EXPECT_EQ(stored(*database_, "auto_start"), std::nullopt);

  auto autostart = std::make_shared<FakeAutostart>();
  // Registered under the interface type, which is the type the command asks for.
  states_.manage<platform::IAutostart>(autostart);
  const Answer done = call("set_auto_start", {{"enabled", true}});
  ASSERT_TRUE(done.outcome) << done.outcome.error();
  EXPECT_EQ(autostart->enables, 1);
}

}  // namespace
}  // namespace tamberly::commands::testing
