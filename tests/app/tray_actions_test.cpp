// What the tray's menu choices and a click on the icon do, on a real database file.
#include <gtest/gtest.h>

#include <glib.h>

#include "app/tray.h"
#include "log_capture.h"
#include "menu_fixture.h"

namespace tamberly::app {
namespace {

using namespace std::chrono_literals;

// The tray's actions without an icon; rebuild requests are counted.
class CountingTrayActions final : public TrayActions {
 public:
  using TrayActions::TrayActions;
  // Counts requests instead of rebuilding. It is atomic because the test reads it while a chosen
  // item's task may still increment it.
  void spawn_rebuild() override { ++rebuilds; }
  std::atomic<int> rebuilds = 0;
};

class TrayActionTasks : public testing::MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    // Each test gets fresh actions over the fixture's context, so the rebuild count starts at
    // zero.
    actions_ = std::make_unique<CountingTrayActions>(context());
  }
  // Chooses `id` and waits until its task has asked for its rebuild, running what it handed to
  // the event loop meanwhile.
  void choose(const std::string& id) {
    // The count keeps growing across the choices in one test, so success means rising above this
    // snapshot.
    const int before = actions_->rebuilds;
    actions_->on_menu_event(id);
    ASSERT_TRUE(eventually([&] {
      // Pumps the default main context on each poll, so work the task hands to the event loop can
      // run and lead to the rebuild request.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return actions_->rebuilds > before;
    })) << id;
    // Drains whatever is still queued, so the assertions on stored keys and announcements see its
    // effects.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  std::unique_ptr<CountingTrayActions> actions_;
};

TEST_F(TrayActionTasks, EachSwitchStoresItsSettingAnnouncesItAndRebuildsTheMenu) {
  struct Case {
    const char* id;
    const char* key;
    std::optional<std::string> before;  // nothing: not stored (the default applies)
    std::string after;
  };
  // Values are stored JSON text. The offline switch matches "offline" exactly, so "Offline" counts
  // as online and becomes "offline". A mic_ id stores the rest of the id, escaped as JSON, and a
  // bare mic_ stores an empty string.
  const std::vector<Case> cases = {
      {"toggle_translation", "translation_enabled", std::nullopt, "true"},
      {"toggle_translation", "translation_enabled", "true", "false"},
      {"toggle_silence", "silence_auto_stop", std::nullopt, "false"},
      {"toggle_offline", "transcription_mode", R"("online")", R"("offline")"},
      {"toggle_offline", "transcription_mode", R"("Offline")", R"("offline")"},
      {"toggle_offline", "transcription_mode", R"("offline")", R"("online")"},
      {"mic_USB \"Pro\" Mic", "microphone_device_id", std::nullopt, R"("USB \"Pro\" Mic")"},
      {"mic_", "microphone_device_id", R"("Built-in")", R"("")"},
  };
  // Cases share one database in order, so the second translation case stores "true" itself instead
  // of relying on the first.
  for (const auto& c : cases) {
    if (c.before) store(c.key, *c.before);
    choose(c.id);
    EXPECT_EQ(stored(c.key), c.after) << c.id;
    // Checked first so that back() is never called on an empty list.
    ASSERT_FALSE(changed_keys().empty());
    EXPECT_EQ(changed_keys().back(), c.key) << c.id;
  }
  EXPECT_EQ(changed_keys().size(), cases.size()) << "one announcement per choice";
}

TEST_F(TrayActionTasks, TheWidgetSwitchRemembersThePresetItHidAndRestoresIt) {
  struct Case {
    std::optional<std::string> preset;
    std::optional<std::string> previous;
    std::string stored_preset;
    std::optional<std::string> stored_previous;
    std::vector<std::string> window_calls;
  };
  // With no stored preset, hiding remembers "always". Restoring falls back to "always" when the
  // remembered value is not a JSON string, and the remembered value stays stored.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, R"("hidden")", R"("always")", {"hide widget"}},
      {R"("always")", std::nullopt, R"("hidden")", R"("always")", {"hide widget"}},
      {R"("hidden")", R"("always")", R"("always")", R"("always")", {"show widget"}},
      {R"("custom")", std::nullopt, R"("hidden")", R"("custom")", {"hide widget"}},
      {R"("hidden")", R"("custom")", R"("custom")", R"("custom")", {}},  // no window call for other presets
      {R"("hidden")", R"(not json)", R"("always")", R"(not json)", {"show widget"}},
      {R"("hidden")", "42", R"("always")", "42", {"show widget"}},
  };
  for (const auto& c : cases) {
    {
      // Deleting every setting keeps one case's presets from leaking into the next.
      auto guard = database_->lock();
      ASSERT_TRUE(guard->execute("DELETE FROM settings"));
    }
    if (c.preset) store("widget_display_preset", *c.preset);
    if (c.previous) store(kWidgetPresetBeforeHidingKey, *c.previous);
    // Only the window calls made by this choice are compared.
    const std::size_t calls_before = desktop_.calls().size();
    choose("widget_toggle");
    const std::string name = c.preset.value_or("(none)") + " / " + c.previous.value_or("(none)");
    EXPECT_EQ(stored("widget_display_preset"), c.stored_preset) << name;
    EXPECT_EQ(stored(kWidgetPresetBeforeHidingKey), c.stored_previous) << name;
    const auto calls = desktop_.calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end()),
              c.window_calls)
        << name;
    EXPECT_EQ(changed_keys().back(), "widget_display_preset");
  }
}

TEST_F(TrayActionTasks, WindowChoicesAndQuitActAtOnceAndOtherIdsDoNothing) {
  actions_->on_menu_event("history");
  actions_->on_menu_event("settings");
  actions_->on_menu_event("quit");
  // Ids must match exactly: "Quit" differs only by case, and the widget_ ids do nothing through
  // these actions.
  for (const char* id : {"widget_settings", "widget_mic_USB", "widget_hide", "Quit", ""}) actions_->on_menu_event(id);
  EXPECT_EQ(desktop_.calls(), (std::vector<std::string>{"show main", "show main", "exit 0"}));
  EXPECT_EQ(events_.payloads("navigate-tab"), (std::vector<nlohmann::json>{"history"}));
  // Gives any task started anyway time to ask for a rebuild before the count is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(actions_->rebuilds, 0);
  EXPECT_TRUE(changed_keys().empty());
}

TEST_F(TrayActionTasks, AClickRunsTheStoredLeftClickAction) {
  struct Case {
    std::optional<std::string> action;
    MainWindowState window;
    std::vector<std::string> calls;
    bool navigates;
  };
  // An absent, empty or unknown action falls back to showing the main window, and only
  // open_history also navigates. toggle_window hides a shown window, shows a hidden one, and makes
  // no call when there is no window.
  const std::vector<Case> cases = {
      {std::nullopt, MainWindowState::Hidden, {"show main"}, false},
      {R"("open_settings")", MainWindowState::Shown, {"show main"}, false},
      {R"("")", MainWindowState::Hidden, {"show main"}, false},
      {R"("something new")", MainWindowState::Hidden, {"show main"}, false},
      {R"("open_history")", MainWindowState::Hidden, {"show main"}, true},
      {R"("toggle_window")", MainWindowState::Hidden, {"show main"}, false},
      {R"("toggle_window")", MainWindowState::Shown, {"hide main"}, false},
      {R"("toggle_window")", MainWindowState::Missing, {}, false},
  };
  for (const auto& c : cases) {
    // A fresh desktop and event recorder per case means only this click's calls and payloads are
    // compared. The stored action carries over, but every later case stores its own.
    testing::FakeDesktop desktop;
    desktop.state = c.window;
    tamberly::testing::RecordingEvents events;
    CountingTrayActions actions(MenuContext{desktop, events, *database_, runtime_, states_});
    if (c.action) store("tray_left_click_action", *c.action);
    actions.on_click();
    EXPECT_EQ(desktop.calls(), c.calls) << c.action.value_or("(none)");
    EXPECT_EQ(events.payloads("navigate-tab").size(), c.navigates ? 1u : 0u) << c.action.value_or("(none)");
  }
}

TEST_F(TrayActionTasks, TheTranslationSwitchStartsTheLocalServerWhenTheNewSettingsNeedIt) {
  // With offline translation chosen, switching translation on starts the local server and
  // switching it off stops it, one server task per toggle.
  store("translation_mode", R"("offline")");
  choose("toggle_translation");
  ASSERT_TRUE(eventually([&] { return server_->tasks_run == 1; }));
  choose("toggle_translation");
  ASSERT_TRUE(eventually([&] { return server_->tasks_run == 2; }));
  EXPECT_EQ(server_->calls(), (std::vector<std::string>{"start", "stop"}));
  choose("toggle_silence");
  // Gives a server task started anyway time to show before the count is checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server_->tasks_run, 2) << "only translation concerns the server";
}

TEST_F(TrayActionTasks, AFailedStoreIsLoggedAndAnnouncesNothing) {
  tamberly::testing::LogCapture log;
  // A refused write still leads to a menu rebuild request, since choose waits for one. The failure
  // is logged with the key in the message.
  refuse_writes_of("microphone_device_id");
  refuse_writes_of("translation_enabled");
  choose("mic_USB");
  choose("toggle_translation");
  EXPECT_TRUE(log.contains("設定の保存に失敗 (microphone_device_id)"));
  EXPECT_TRUE(log.contains("設定の保存に失敗 (translation_enabled)"));
  EXPECT_TRUE(changed_keys().empty());
  // A failed store announces no change and leaves the server's task count at zero.
  EXPECT_EQ(server_->tasks_run, 0) << "nothing changed, so the server is left alone";
}

}  // namespace
}  // namespace tamberly::app
