/*
 * Tests the settings store. load_settings maps rows of a key/value settings table onto the
 * Settings fields listed by models::setting_fields(). Flags, numbers and strings are parsed as
 * JSON, while some texts such as translation_prompts are taken as stored, and any unreadable value
 * falls back silently to its default. Loading also migrates a legacy show_widget flag into
 * widget_display_preset. set_setting and save_setting store text unchecked with a timestamp. Tests
 * that loop over cases call SetUp again so each case starts from an empty in-memory database.
 */
#include "services/settings_service.h"

#include "log_capture.h"
#include "recording_events.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

namespace tamberly::services {
namespace {

using models::Settings;
using tamberly::testing::LogCapture;

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each open yields a new, empty database, which the per-case SetUp calls rely on.
    auto database = db::Database::open(":memory:");
    ASSERT_TRUE(database) << database.error();
    database_ = std::move(*database);
  }

  // Stores raw value texts, bypassing every check.
  void store(std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
    auto guard = database_->lock();
    for (const auto& [key, value] : rows) ASSERT_TRUE(set_setting(*guard, key, value));
  }

  std::optional<std::string> stored(std::string_view key) {
    auto guard = database_->lock();
    auto value = get_setting(*guard, key);
    EXPECT_TRUE(value) << value.error().message;
    // Returns nullopt both for an absent key and for a failed read; the failure is flagged by the
    // expectation above.
    return value ? *value : std::nullopt;
  }

  Settings load() {
    auto guard = database_->lock();
    auto settings = load_settings(*guard);
    EXPECT_TRUE(settings) << settings.error();
    // Falls back to defaults on failure so the calling test can keep checking.
    return settings.value_or(Settings{});
  }

  std::unique_ptr<db::Database> database_;
};

TEST_F(SettingsStoreTest, EmptyTableLoadsAsTheDefaults) {
  EXPECT_EQ(load(), Settings{});
}

TEST_F(SettingsStoreTest, EveryFieldIsReadFromItsKey) {
  // A record in which every field differs from its default, stored row by row in the table's form.
  Settings expected;
  auto guard = database_->lock();
  // Each field carries its key, its SettingType and a variant of pointers to members, visited
  // below.
  for (const auto& field : models::setting_fields()) {
    const std::string key(field.key);
    std::string text;
    // Each branch picks a non-default value and its stored form. A bool is flipped and stored
    // bare, an optional string and a uint32 are stored as JSON, list text is stored as raw array
    // text, and other strings are JSON-encoded with é, a quote and a backslash to exercise
    // escaping.
    std::visit(
        [&](auto member) {
          auto& value = expected.*member;
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, bool>) {
            value = !value;
            text = value ? "true" : "false";
          } else if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
            value = "opt-" + key;
            text = nlohmann::json(*value).dump();
          } else if constexpr (std::is_same_v<Value, std::uint32_t>) {
            value = 7;
            text = "7";
          } else if (field.type == models::SettingType::ListText) {
            value = R"(["x-)" + key + R"("])";
            text = value;
          } else {
            value = key + "-é\"\\";
            text = nlohmann::json(value).dump();
          }
        },
        field.member);
    ASSERT_TRUE(set_setting(*guard, key, text));
  }
  // Keys that are no field are ignored.
  ASSERT_TRUE(set_setting(*guard, "widget_position_x", "120"));
  // A key that merely starts with widget_display_preset must not be read as that field.
  ASSERT_TRUE(set_setting(*guard, "widget_display_preset_prev", "\"custom\""));
  auto loaded = load_settings(*guard);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, expected);
  // format_enabled defaults to false, so the flip above makes it true.
  EXPECT_TRUE(loaded->format_enabled);  // read from the key format_enabled
}

TEST_F(SettingsStoreTest, UnreadableValueFallsBackToItsDefaultSilently) {
  struct Case {
    std::string_view key;
    std::string_view text;
    std::function<void(const Settings&)> check;
  };
  const Settings defaults;
  // Rules shown by the cases: language needs a JSON string, with surrounding whitespace allowed,
  // trailing text rejected and escapes decoded. auto_start (default true) takes only bare
  // true/false. silence_threshold_sec (default 3) takes a plain integer from 0 to 4294967295, so
  // 4294967296, fractions, signs, quotes, exponents and suffixes fall back. auto_submit_key takes
  // a JSON string or null.
  const std::vector<Case> cases = {
      {"language", "en", [](const Settings& s) { EXPECT_EQ(s.language, "ja"); }},
      {"language", "5", [](const Settings& s) { EXPECT_EQ(s.language, "ja"); }},
      {"language", "\"en\" x", [](const Settings& s) { EXPECT_EQ(s.language, "ja"); }},
      {"language", " \t\"en\"\r\n", [](const Settings& s) { EXPECT_EQ(s.language, "en"); }},
      {"language", R"("\u65e5\n")", [](const Settings& s) { EXPECT_EQ(s.language, "日\n"); }},
      {"auto_start", "\"false\"", [](const Settings& s) { EXPECT_TRUE(s.auto_start); }},
      {"auto_start", "False", [](const Settings& s) { EXPECT_TRUE(s.auto_start); }},
      {"auto_start", "0", [](const Settings& s) { EXPECT_TRUE(s.auto_start); }},
      {"silence_threshold_sec", "7", [](const Settings& s) { EXPECT_EQ(s.silence_threshold_sec, 7u); }},
      {"silence_threshold_sec", "  7 ", [](const Settings& s) { EXPECT_EQ(s.silence_threshold_sec, 7u); }},
      {"silence_threshold_sec", "4294967295",
       [](const Settings& s) { EXPECT_EQ(s.silence_threshold_sec, 4294967295u); }},
      {"silence_threshold_sec", "7.5", [](const Settings& s) { EXPECT_EQ(s.silence_threshold_sec, 3u); }},
      {"silence_threshold_sec", "-1", [](const Settings& s) { EXPECT_EQ(s.silence_threshold_sec, 3u); }},
      {"silence_threshold_sec", "\"7\"", [](const Settings& s) { EXPECT_EQ(s.silence_threshold_sec, 3u); }},
      {"silence_threshold_sec", "4294967296", [](const Settings& s) { EXPECT_EQ(s.silence_threshold_sec, 3u); }},
      {"silence_threshold_sec", "7x", [](const Settings& s) { EXPECT_EQ(s.silence_threshold_sec, 3u); }},
      {"silence_threshold_sec", "7e0", [](const Settings& s) { EXPECT_EQ(s.silence_threshold_sec, 3u); }},
      {"auto_submit_key", "null", [](const Settings& s) { EXPECT_EQ(s.auto_submit_key, std::nullopt); }},
      {"auto_submit_key", "\"enter\"", [](const Settings& s) { EXPECT_EQ(s.auto_submit_key, "enter"); }},
      {"auto_submit_key", "1", [](const Settings& s) { EXPECT_EQ(s.auto_submit_key, std::nullopt); }},
      {"translation_prompts", "not json at all",
       [](const Settings& s) { EXPECT_EQ(s.translation_prompts, "not json at all"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + std::string(c.text));
    // Replaces database_ with a fresh in-memory one.
    SetUp();  // a fresh table per case
    store({{c.key, c.text}});
    LogCapture logs;
    const Settings loaded = load();
    c.check(loaded);
    // Falling back to a default logs nothing.
    EXPECT_TRUE(logs.records().empty());
    // Loading never rewrites an unreadable row.
    EXPECT_EQ(stored(c.key), std::string(c.text));  // the row stays as it was
  }
}

TEST_F(SettingsStoreTest, ShowWidgetBecomesTheDisplayPresetAndDisappears) {
  const struct {
    std::string_view flag;
    std::string_view preset;
    bool preset_stored_before;
  } cases[] = {{"true", "always", false}, {"false", "hidden", false}, {"false", "hidden", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    SetUp();
    store({{"show_widget", c.flag}});
    if (c.preset_stored_before) store({{"widget_display_preset", "\"custom\""}});
    LogCapture logs;
    EXPECT_EQ(load().widget_display_preset, c.preset);
    // The migrated preset is stored as a JSON string, and the old key is deleted.
    EXPECT_EQ(stored("widget_display_preset"), "\"" + std::string(c.preset) + "\"");
    EXPECT_EQ(stored("show_widget"), std::nullopt);
    EXPECT_EQ(logs.count(spdlog::level::info,
                         "show_widget をマイグレーション: " + std::string(c.flag) + " → " + std::string(c.preset)),
              1u);
    // Once gone, later loads leave the preset alone.
    store({{"widget_display_preset", "\"recording_only\""}});
    EXPECT_EQ(load().widget_display_preset, "recording_only");
  }
}

TEST_F(SettingsStoreTest, ShowWidgetThatIsNoFlagStaysUntouched) {
  store({{"show_widget", "\"yes\""}, {"widget_display_preset", "\"custom\""}});
  // A non-boolean show_widget is neither migrated nor deleted, and the stored preset is kept.
  EXPECT_EQ(load().widget_display_preset, "custom");
  EXPECT_EQ(stored("show_widget"), "\"yes\"");
}

TEST_F(SettingsStoreTest, FailedShowWidgetMigrationNeverFailsTheLoad) {
  store({{"show_widget", "false"}});
  {
    // The preset cannot be written: the old key stays for the next load.
    auto guard = database_->lock();
    // The trigger aborts only the insert of the preset key, making the migration's write fail.
    ASSERT_TRUE(guard->execute_batch(
        "CREATE TRIGGER block_preset BEFORE INSERT ON settings WHEN NEW.key = 'widget_display_preset' "
        "BEGIN SELECT RAISE(ABORT, 'blocked'); END;"));
  }
  {
    LogCapture logs;
    // Load still succeeds but yields the default "always" rather than the migrated "hidden",
    // logging an error.
    EXPECT_EQ(load().widget_display_preset, "always");
    EXPECT_EQ(logs.count(spdlog::level::err, "show_widget マイグレーション失敗 (set): blocked"), 1u);
    EXPECT_EQ(stored("show_widget"), "false");
  }
  {
    // The preset is written but the old key cannot be deleted.
    auto guard = database_->lock();
    // Now the preset write succeeds but every delete aborts, so the migrated value is returned and
    // only a warning notes the leftover key.
    ASSERT_TRUE(guard->execute_batch(
        "DROP TRIGGER block_preset;"
        "CREATE TRIGGER keep_rows BEFORE DELETE ON settings BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
  }
  LogCapture logs;
  EXPECT_EQ(load().widget_display_preset, "hidden");
  EXPECT_EQ(logs.count(spdlog::level::warn, "show_widget マイグレーション: 旧キーの削除に失敗: kept"), 1u);
  EXPECT_EQ(logs.count(spdlog::level::info, "show_widget をマイグレーション: false → hidden"), 1u);
}

TEST_F(SettingsStoreTest, DatabaseFailureFailsTheLoadAndFallsBackWhereAsked) {
  store({{"language", "\"en\""}});
  {
    auto guard = database_->lock();
    ASSERT_TRUE(guard->execute_batch("DROP TABLE settings"));
    // With the table gone, both reading and writing return the database's error text.
    auto loaded = load_settings(*guard);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "no such table: settings");
    EXPECT_EQ(save_setting(*guard, "language", "\"en\"").error(), "no such table: settings");

    testing::RecordingEvents events;
    LogCapture logs;
    // Swallows the failure: returns defaults, emits one settings-load-error event and logs one
    // warning under the "tamberly" target.
    EXPECT_EQ(load_settings_or_default(*guard, events), Settings{});
    ASSERT_EQ(events.all().size(), 1u);
    EXPECT_EQ(events.all()[0].first, "settings-load-error");
    EXPECT_EQ(events.all()[0].second, "no such table: settings");
    const auto records = logs.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_EQ(records[0].target, "tamberly");
    EXPECT_EQ(records[0].message, "設定の読み込みに失敗しました。デフォルト設定で動作します: no such table: settings");
  }
  LogCapture logs;
  // Called once the guard's block has ended. It takes the Database itself, returns defaults
  // without logging and leaves nothing queued.
  EXPECT_EQ(load_settings_blocking(*database_), Settings{});
  EXPECT_TRUE(logs.records().empty());
  EXPECT_EQ(database_->queue_length(), 0u);
}

TEST_F(SettingsStoreTest, LoadOrDefaultPassesAWorkingLoadThrough) {
  store({{"language", "\"en\""}});
  testing::RecordingEvents events;
  auto guard = database_->lock();
  EXPECT_EQ(load_settings_or_default(*guard, events).language, "en");
  EXPECT_TRUE(events.all().empty());
}

TEST_F(SettingsStoreTest, WritesStoreTheTextUncheckedWithTheTime) {
  // The second write of the same key replaces the first, so one row remains, holding invalid JSON
  // unchecked.
  store({{"language", "\"en\""}, {"language", "{not json"}});
  EXPECT_EQ(stored("language"), "{not json");
  EXPECT_EQ(stored("never_written"), std::nullopt);
  auto guard = database_->lock();
  auto times =
      guard->query("SELECT updated_at FROM settings", {}, [](const db::Row& r) { return r.get<std::string>(0); });
  ASSERT_TRUE(times);
  ASSERT_EQ(times->size(), 1u);
  // Each write stamps updated_at with UTC time text.
  EXPECT_TRUE(tamberly::testing::is_utc_time_text((*times)[0])) << (*times)[0];
  // save_setting accepts keys that are no Settings field.
  EXPECT_TRUE(save_setting(*guard, "widget_position_x", "-40"));
}

TEST_F(SettingsStoreTest, NeedsLocalLlmServer) {
  const struct {
    std::vector<std::pair<std::string_view, std::string_view>> rows;
    bool expected;
  } cases[] = {
      {{}, false},
      {{{"translation_enabled", "true"}}, false},
      {{{"translation_enabled", "true"}, {"translation_mode", "\"offline\""}}, true},
      {{{"translation_enabled", "\"true\""}, {"translation_mode", "\"offline\""}}, false},
      {{{"translation_enabled", "true"}, {"translation_mode", "offline"}}, false},
      {{{"translation_enabled", "false"}, {"translation_mode", "\"offline\""}}, false},
      {{{"format_enabled", "true"}, {"output_rules_mode", "\"offline\""}}, true},
      {{{"format_enabled", "true"}, {"output_rules_mode", "\"offline\""}, {"translation_enabled", "junk"}}, true},
      {{{"format_enabled", "true"}, {"output_rules_mode", "\"online\""}, {"translation_mode", "\"offline\""}}, false},
  };
  for (const auto& c : cases) {
    SetUp();
    auto guard = database_->lock();
    for (const auto& [key, value] : c.rows) ASSERT_TRUE(set_setting(*guard, key, value));
    EXPECT_EQ(needs_local_llm_server(*guard), c.expected) << ::testing::PrintToString(c.rows);
  }
}

TEST_F(SettingsStoreTest, WidgetDisplayPreset) {
  const struct {
    std::optional<std::string_view> stored;
    std::string_view expected;
  } cases[] = {{std::nullopt, "always"}, {"\"custom\"", "custom"}, {"42", "always"}, {"custom", "always"}};
  for (const auto& c : cases) {
    SetUp();
    if (c.stored) store({{"widget_display_preset", *c.stored}});
    auto guard = database_->lock();
    EXPECT_EQ(get_widget_display_preset(*guard), c.expected);
  }
  auto guard = database_->lock();
  // On a missing table both helpers fall back to their defaults instead of failing.
  ASSERT_TRUE(guard->execute_batch("DROP TABLE settings"));
  EXPECT_EQ(get_widget_display_preset(*guard), "always");
  EXPECT_FALSE(needs_local_llm_server(*guard));
}

}  // namespace
}  // namespace tamberly::services
