// The start-up's own decisions: whether the main window shows, whether an OpenAI key is there, and
// the stored hotkey texts handed to the hotkeys.
#include "app/ui_startup.h"

#include <gtest/gtest.h>

#include "../db/db_test_util.h"
#include "memory_secret_store.h"
#include "services/settings_service.h"
#include "test_env.h"

namespace tamberly::app {
namespace {

// Autostart always hides the window, whatever the key or start_minimized. In a normal launch, a
// missing key forces the window shown even with start_minimized; a key plus start_minimized hides
// it; a key alone shows it with no log record. Without a tray host, every Hidden becomes Minimized
// while the log record stays the same.
TEST(FirstVisibility, AutostartHidesEvenWithoutAKeyAndAMissingKeyOverridesStartMinimized) {
  using shell::TrayHost;
  struct Case {
    LaunchKind launch;
    bool has_key;
    bool start_minimized;
    TrayHost tray_host;
    MainWindowAtStart window;
    // The expected log record; empty when the decision needs no explanation.
    std::string_view record;
  };
  const std::string_view autostart = "自動起動で起動しました。ウィンドウは非表示です。";
  const std::string_view no_key = "APIキーが未設定のため、メインウィンドウを表示します。";
  const std::string_view minimized = "start_minimized=true のため、ウィンドウは非表示です。";
  const Case cases[] = {
      {LaunchKind::Autostart, false, false, TrayHost::Present, MainWindowAtStart::Hidden, autostart},
      {LaunchKind::Autostart, true, false, TrayHost::Present, MainWindowAtStart::Hidden, autostart},
      {LaunchKind::Autostart, true, true, TrayHost::Present, MainWindowAtStart::Hidden, autostart},
      {LaunchKind::Normal, false, true, TrayHost::Present, MainWindowAtStart::Shown, no_key},
      {LaunchKind::Normal, false, false, TrayHost::Present, MainWindowAtStart::Shown, no_key},
      {LaunchKind::Normal, true, true, TrayHost::Present, MainWindowAtStart::Hidden, minimized},
      {LaunchKind::Normal, true, false, TrayHost::Present, MainWindowAtStart::Shown, ""},
      // Without a tray host nothing starts out of reach: what would hide sits in the taskbar.
      {LaunchKind::Autostart, false, false, TrayHost::Absent, MainWindowAtStart::Minimized, autostart},
      {LaunchKind::Normal, false, true, TrayHost::Absent, MainWindowAtStart::Shown, no_key},
      {LaunchKind::Normal, true, true, TrayHost::Absent, MainWindowAtStart::Minimized, minimized},
      {LaunchKind::Normal, true, false, TrayHost::Absent, MainWindowAtStart::Shown, ""},
  };
  for (const auto& c : cases) {
    const auto decided = decide_first_visibility(c.launch, c.has_key, c.start_minimized, c.tray_host);
    // Built once per case and printed only on failure; the enums are cast to int because gtest
    // cannot print them by name.
    const auto where = ::testing::Message()
                       << "launch " << static_cast<int>(c.launch) << ", key " << c.has_key << ", start_minimized "
                       << c.start_minimized << ", tray host " << static_cast<int>(c.tray_host);
    EXPECT_EQ(decided.window, c.window) << where;
    EXPECT_EQ(decided.log_record, c.record) << where;
  }
}

// Only the "openai-api-key" entry counts, and a store that fails to open counts as no key rather
// than as an error.
TEST(OpenAiKeyAtStart, AStoredKeyCountsAndEveryFailureCountsAsNone) {
  tamberly::testing::MemorySecretStore secrets;
  EXPECT_FALSE(has_openai_api_key(secrets));
  secrets.put("gemini-api-key", "AIza-other");
  EXPECT_FALSE(has_openai_api_key(secrets)) << "only the OpenAI key counts";
  secrets.put("openai-api-key", "sk-test");
  EXPECT_TRUE(has_openai_api_key(secrets));
  // The error is set after a key was stored, so a failing store outweighs the key that is present.
  secrets.open_error =
      platform::SecretStoreError{platform::SecretStoreError::Kind::Locked, "キーリングがロックされています"};
  EXPECT_FALSE(has_openai_api_key(secrets));
}

TEST(HotkeyTextsAtStart, KeyNamesMustBeJsonStringsAndModifierListsPassAsStored) {
  // Each run gets its own database file in a temporary folder, so the defaults below are not
  // affected by earlier runs.
  tamberly::testing::TempDir dir;
  auto database = db::testing::open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  // The guard holds the database lock for the whole test; both reading and saving work on the
  // locked connection.
  auto guard = database->lock();

  // With nothing stored yet, all four texts come from the defaults.
  const auto defaults = read_hotkey_texts(*guard);
  EXPECT_EQ(defaults.toggle_key, "Space");
  EXPECT_EQ(defaults.toggle_modifiers, R"(["Ctrl","Shift"])");
  EXPECT_EQ(defaults.ptt_key, "KeyA");
  EXPECT_EQ(defaults.ptt_modifiers, R"(["Ctrl","Shift"])");

  // Values are stored as JSON text: "42" is a JSON number, so the key falls back to "Space".
  ASSERT_TRUE(services::save_setting(*guard, "toggle_hotkey_key", "42"));
  ASSERT_TRUE(services::save_setting(*guard, "toggle_hotkey_modifiers", R"(["Alt"])"));
  // A JSON string is unquoted on reading, so the stored "\"F9\"" comes back as F9.
  ASSERT_TRUE(services::save_setting(*guard, "ptt_hotkey_key", R"("F9")"));
  // Modifier lists are passed on as raw text without being parsed, even when they are not JSON.
  ASSERT_TRUE(services::save_setting(*guard, "ptt_hotkey_modifiers", "not json"));
  const auto stored = read_hotkey_texts(*guard);
  EXPECT_EQ(stored.toggle_key, "Space") << "a number is no key name";
  EXPECT_EQ(stored.toggle_modifiers, R"(["Alt"])");
  EXPECT_EQ(stored.ptt_key, "F9");
  EXPECT_EQ(stored.ptt_modifiers, "not json") << "the hotkeys judge the list themselves";

  // Without the table every read fails, and each text falls back to its default instead of
  // reporting an error.
  ASSERT_TRUE(guard->execute_batch("DROP TABLE settings;"));
  const auto unreadable = read_hotkey_texts(*guard);
  EXPECT_EQ(unreadable.toggle_key, "Space");
  EXPECT_EQ(unreadable.ptt_modifiers, R"(["Ctrl","Shift"])");
}

}  // namespace
}  // namespace tamberly::app
