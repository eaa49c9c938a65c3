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

TEST(FirstVisibility, AutostartHidesEvenWithoutAKeyAndAMissingKeyOverridesStartMinimized) {
  struct Case {
    LaunchKind launch;
    bool has_key;
    bool start_minimized;
    MainWindowAtStart window;
    std::string_view record;
  };
  const std::string_view autostart = "自動起動で起動しました。ウィンドウは非表示です。";
  const std::string_view no_key = "APIキーが未設定のため、メインウィンドウを表示します。";
  const std::string_view minimized = "start_minimized=true のため、ウィンドウは非表示です。";
  const Case cases[] = {
      {LaunchKind::Autostart, false, false, MainWindowAtStart::Hidden, autostart},
      {LaunchKind::Autostart, true, false, MainWindowAtStart::Hidden, autostart},
      {LaunchKind::Autostart, true, true, MainWindowAtStart::Hidden, autostart},
      {LaunchKind::Normal, false, true, MainWindowAtStart::Shown, no_key},
      {LaunchKind::Normal, false, false, MainWindowAtStart::Shown, no_key},
      {LaunchKind::Normal, true, true, MainWindowAtStart::Hidden, minimized},
      {LaunchKind::Normal, true, false, MainWindowAtStart::Shown, ""},
  };
  for (const auto& c : cases) {
    const auto decided = decide_first_visibility(c.launch, c.has_key, c.start_minimized);
    EXPECT_EQ(decided.window, c.window) << c.has_key << c.start_minimized;
    EXPECT_EQ(decided.log_record, c.record) << c.has_key << c.start_minimized;
  }
}

TEST(OpenAiKeyAtStart, AStoredKeyCountsAndEveryFailureCountsAsNone) {
  tamberly::testing::MemorySecretStore secrets;
  EXPECT_FALSE(has_openai_api_key(secrets));
  secrets.put("gemini-api-key", "AIza-other");
  EXPECT_FALSE(has_openai_api_key(secrets)) << "only the OpenAI key counts";
  secrets.put("openai-api-key", "sk-test");
  EXPECT_TRUE(has_openai_api_key(secrets));
  secrets.open_error =
      platform::SecretStoreError{platform::SecretStoreError::Kind::Locked, "キーリングがロックされています"};
  EXPECT_FALSE(has_openai_api_key(secrets));
}

TEST(HotkeyTextsAtStart, KeyNamesMustBeJsonStringsAndModifierListsPassAsStored) {
  tamberly::testing::TempDir dir;
  auto database = db::testing::open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  auto guard = database->lock();

  const auto defaults = read_hotkey_texts(*guard);
  EXPECT_EQ(defaults.toggle_key, "Space");
  EXPECT_EQ(defaults.toggle_modifiers, R"(["Ctrl","Shift"])");
  EXPECT_EQ(defaults.ptt_key, "KeyA");
  EXPECT_EQ(defaults.ptt_modifiers, R"(["Ctrl","Shift"])");

  ASSERT_TRUE(services::save_setting(*guard, "toggle_hotkey_key", "42"));
  ASSERT_TRUE(services::save_setting(*guard, "toggle_hotkey_modifiers", R"(["Alt"])"));
  ASSERT_TRUE(services::save_setting(*guard, "ptt_hotkey_key", R"("F9")"));
  ASSERT_TRUE(services::save_setting(*guard, "ptt_hotkey_modifiers", "not json"));
  const auto stored = read_hotkey_texts(*guard);
  EXPECT_EQ(stored.toggle_key, "Space") << "a number is no key name";
  EXPECT_EQ(stored.toggle_modifiers, R"(["Alt"])");
  EXPECT_EQ(stored.ptt_key, "F9");
  EXPECT_EQ(stored.ptt_modifiers, "not json") << "the hotkeys judge the list themselves";

  ASSERT_TRUE(guard->execute_batch("DROP TABLE settings;"));
  const auto unreadable = read_hotkey_texts(*guard);
  EXPECT_EQ(unreadable.toggle_key, "Space");
  EXPECT_EQ(unreadable.ptt_modifiers, R"(["Ctrl","Shift"])");
}

}  // namespace
}  // namespace tamberly::app
