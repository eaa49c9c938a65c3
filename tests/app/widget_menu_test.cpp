// The widget's context menu built from settings and the present microphones, and what its
// choices store and announce, on a real database file.
#include <gtest/gtest.h>

#include <vector>

#include "app/widget_menu.h"
#include "log_capture.h"
#include "menu_fixture.h"

namespace tamberly::app {
namespace {

using shell::Checked;
using shell::MenuItemKind;
using namespace std::chrono_literals;

// Each entry's label, a check mark as " [x]", separators as "---".
std::vector<std::string> entries(const shell::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu) {
    if (item.kind == MenuItemKind::Separator) {
      out.emplace_back("---");
    } else {
      // Only Checked::Yes adds the " [x]" mark; every other state shows the bare label.
      out.push_back(item.label + (item.checked == Checked::Yes ? " [x]" : ""));
    }
  }
  return out;
}

// By default History, Microphone and Offline Mode are switched off, so five entries remain.
TEST(WidgetMenu, ShowsTheDefaultItemsInTheLanguageOfTheSettings) {
  models::Settings settings;  // language "ja", translation off, silence auto-stop on
  EXPECT_EQ(entries(build_widget_menu(settings, std::nullopt)),
            (std::vector<std::string>{"翻訳", "無音検出 [x]", "---", "設定を開く", "ウィジェットを隠す"}));
  // As in the tray, only exactly "ja" gives Japanese labels.
  for (const char* language : {"en", "", "JA"}) {
    settings.language = language;
    EXPECT_EQ(entries(build_widget_menu(settings, std::nullopt)),
              (std::vector<std::string>{"Translation", "Silence Detection [x]", "---", "Open Settings", "Hide Widget"}))
        << language;
  }
}

TEST(WidgetMenu, TheOptionalItemsFollowTheirSwitchesAndTheRestAlwaysShows) {
  models::Settings settings;
  settings.language = "en";
  settings.widget_menu_history = settings.widget_menu_microphone = settings.widget_menu_offline = true;
  settings.translation_enabled = true;
  settings.transcription_mode = "offline";
  const shell::Menu all = build_widget_menu(settings, std::nullopt);
  EXPECT_EQ(entries(all), (std::vector<std::string>{"History", "Translation [x]", "Silence Detection [x]", "Microphone",
                                                    "Offline Mode [x]", "---", "Open Settings", "Hide Widget"}));
  // The microphone submenu and the separator have empty ids; the other ids are what on_menu_event
  // dispatches on.
  std::vector<std::string> ids;
  for (const auto& item : all) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"widget_history", "widget_translation", "widget_silence", "",
                                           "widget_toggle_offline", "", "widget_settings", "widget_hide"}));

  settings.transcription_mode = "Offline";
  // Index 4 is Offline Mode in this fully switched-on menu.
  EXPECT_EQ(build_widget_menu(settings, std::nullopt).at(4).checked, Checked::No) << "only exactly \"offline\"";

  settings.widget_menu_history = settings.widget_menu_translation = settings.widget_menu_silence = false;
  settings.widget_menu_microphone = settings.widget_menu_offline = false;
  settings.widget_menu_settings = settings.widget_menu_realtime = false;  // not read by the widget menu
  EXPECT_EQ(entries(build_widget_menu(settings, std::nullopt)),
            (std::vector<std::string>{"---", "Open Settings", "Hide Widget"}));
}

TEST(WidgetMenu, TheMicrophoneSubmenuListsTheDevicesAndChecksTheChosenOne) {
  // The empty-named device still gets an entry, whose id is the bare prefix "widget_mic_".
  const std::vector<models::AudioDevice> devices = {
      {"USB Mic", false}, {"Built-in", true}, {"USB Mic", false}, {"", false}};
  struct Case {
    std::optional<std::string> stored;
    std::vector<Checked> expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {Checked::No, Checked::Yes, Checked::No, Checked::No}},  // no choice: the default device
      {"", {Checked::No, Checked::Yes, Checked::No, Checked::No}},
      {"USB Mic", {Checked::Yes, Checked::No, Checked::Yes, Checked::No}},  // same name: both entries
      {"Gone", {Checked::No, Checked::No, Checked::No, Checked::No}},
  };
  for (const auto& c : cases) {
    models::Settings settings;
    // The microphone item is off by default, so it must be switched on before index 2 can be the
    // submenu.
    settings.widget_menu_microphone = true;
    settings.microphone_device_id = c.stored;
    const shell::Menu menu = build_widget_menu(settings, devices);
    // Index 2 because History stays off: Translation, Silence Detection, then Microphone.
    const auto& submenu = menu.at(2);
    ASSERT_EQ(submenu.kind, MenuItemKind::Submenu);
    // The submenu label is Japanese because the default language is "ja".
    EXPECT_EQ(submenu.label, "マイク");
    ASSERT_EQ(submenu.children.size(), 4u);
    EXPECT_EQ(submenu.children[0].id, "widget_mic_USB Mic");
    EXPECT_EQ(submenu.children[1].label, "Built-in");
    EXPECT_EQ(submenu.children[3].id, "widget_mic_");
    std::vector<Checked> checked;
    for (const auto& entry : submenu.children) checked.push_back(entry.checked);
    EXPECT_EQ(checked, c.expected) << c.stored.value_or("(none)");
  }
  models::Settings settings;
  settings.widget_menu_microphone = true;
  // A failed listing and an empty list both give an empty submenu rather than no submenu at all.
  EXPECT_TRUE(build_widget_menu(settings, std::nullopt).at(2).children.empty()) << "listing failed: empty submenu";
  EXPECT_TRUE(build_widget_menu(settings, std::vector<models::AudioDevice>{}).at(2).children.empty());
}

// Uses MenuFixture for the context, fake desktop, recorded events, database helpers (`store`,
// `stored`, `changed_keys`, `refuse_writes_of`) and `eventually` polling.
class WidgetMenuTasks : public testing::MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    // The tray-rebuild callback only counts its calls so each test can check the tray was rebuilt
    // once per stored choice.
    actions_ = std::make_unique<WidgetMenuActions>(context(), [this] { ++tray_rebuilds_; });
  }
  // Chooses `id` and waits until its task has announced `announced`.
  void choose(const std::string& id, std::size_t announced) {
    // The menu event returns before its stored change happens, so both the announcement and the
    // tray rebuild have to be polled for.
    actions_->on_menu_event(id);
    ASSERT_TRUE(eventually([&] { return changed_keys().size() >= announced; })) << id;
    ASSERT_TRUE(eventually([&] { return tray_rebuilds_.load() >= static_cast<int>(announced); })) << id;
  }

  std::unique_ptr<WidgetMenuActions> actions_;
  // Atomic because the callback can run on another thread while the test thread reads it.
  std::atomic<int> tray_rebuilds_ = 0;
};

// All cases share one database and run in order, so the announcement count grows by one per case,
// even when the value does not change ("hidden" to "hidden").
TEST_F(WidgetMenuTasks, EachChoiceStoresItsSettingAnnouncesItAndHasTheTrayRebuilt) {
  struct Case {
    const char* id;
    const char* key;
    std::optional<std::string> before;  // nothing: not stored (the default applies)
    std::string after;
  };
  // The boolean switches invert the stored value, or the default when nothing is stored
  // (translation off, silence on). Any mode other than exactly "offline" becomes "offline". A
  // microphone id's suffix is stored as a JSON string with its quotes escaped, and an empty suffix
  // stores "".
  const std::vector<Case> cases = {
      {"widget_translation", "translation_enabled", std::nullopt, "true"},
      {"widget_translation", "translation_enabled", "true", "false"},
      {"widget_silence", "silence_auto_stop", std::nullopt, "false"},
      {"widget_silence", "silence_auto_stop", "false", "true"},
      {"widget_toggle_offline", "transcription_mode", R"("online")", R"("offline")"},
      {"widget_toggle_offline", "transcription_mode", R"("Offline")", R"("offline")"},
      {"widget_toggle_offline", "transcription_mode", R"("offline")", R"("online")"},
      {"widget_mic_USB \"Pro\" Mic", "microphone_device_id", R"("Built-in")", R"("USB \"Pro\" Mic")"},
      {"widget_mic_", "microphone_device_id", R"("Built-in")", R"("")"},
      {"widget_hide", "widget_display_preset", R"("custom")", R"("hidden")"},
      {"widget_hide", "widget_display_preset", R"("hidden")", R"("hidden")"},
  };
  std::size_t announced = 0;
  for (const auto& c : cases) {
    // Stores the starting value before the choice; cases without one rely on the value left by the
    // case before or on the default.
    if (c.before) store(c.key, *c.before);
    choose(c.id, ++announced);
    EXPECT_EQ(stored(c.key), c.after) << c.id;
    EXPECT_EQ(changed_keys().back(), c.key) << c.id;
  }
  EXPECT_EQ(stored("widget_display_preset_prev"), std::nullopt) << "hiding from the widget keeps no previous preset";
}

// History and Open Settings act on the desktop at once, and only History also sends navigate-tab
// with "history". Hiding removes the widget immediately, and the preset is stored afterwards by
// the task.
TEST_F(WidgetMenuTasks, WindowChoicesActAtOnceAndHidingTakesTheWidgetAwayBeforeThePresetIsStored) {
  actions_->on_menu_event("widget_history");
  actions_->on_menu_event("widget_settings");
  EXPECT_EQ(desktop_.calls(), (std::vector<std::string>{"show main", "show main"}));
  EXPECT_EQ(events_.payloads("navigate-tab"), (std::vector<nlohmann::json>{"history"})) << "only for the history";

  actions_->on_menu_event("widget_hide");
  EXPECT_EQ(desktop_.calls().back(), "hide widget") << "before the task has run";
  ASSERT_TRUE(eventually([&] { return changed_keys().size() == 1; }));
  EXPECT_EQ(stored("widget_display_preset"), R"("hidden")");
}

TEST_F(WidgetMenuTasks, IdsOfOtherMenusChangeNothing) {
  // Unrelated ids and near misses ("widget_", "widget_mic" without its underscore, a capital W,
  // empty) must be ignored.
  for (const char* id :
       {"history", "quit", "toggle_translation", "mic_USB", "widget_", "widget_mic", "Widget_hide", ""}) {
    actions_->on_menu_event(id);
  }
  // Gives any wrongly queued task time to run before the test checks that nothing happened.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(desktop_.calls().empty());
  EXPECT_TRUE(events_.all().empty());
  EXPECT_EQ(stored("translation_enabled"), std::nullopt);
}

// The second toggle acts on the value the first one stored, so starting from the default off the
// setting ends "false", with two announcements.
TEST_F(WidgetMenuTasks, TwoQuickSwitchesFlipTheSettingTwice) {
  actions_->on_menu_event("widget_translation");
  actions_->on_menu_event("widget_translation");
  ASSERT_TRUE(eventually([&] { return changed_keys().size() == 2; }));
  EXPECT_EQ(stored("translation_enabled"), "false");
}

// Each case gets its own fake server, state registry and event recorder, and an emptied settings
// table, so only the case's own settings decide. The toggle turns translation on unless "true" is
// stored. When on, offline translation starts an installed server and online translation stops it.
// When off, the server starts only if offline formatting still needs it.
TEST_F(WidgetMenuTasks, TheTranslationSwitchStartsOrStopsTheLocalServerAsTheStoredSettingsNeed) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    bool installed;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"on, offline translation", {{"translation_mode", R"("offline")"}}, true, {"start"}},
      {"on, offline translation, not installed", {{"translation_mode", R"("offline")"}}, false, {}},
      {"on, online translation", {{"translation_mode", R"("online")"}}, true, {"stop"}},
      {"off, offline formatting still needs it",
       {{"translation_enabled", "true"}, {"format_enabled", "true"}, {"output_rules_mode", R"("offline")"}},
       true,
       {"start"}},
      {"off, nothing needs it",
       {{"translation_enabled", "true"}, {"translation_mode", R"("offline")"}},
       true,
       {"stop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = std::make_shared<testing::FakeServer>();
    server->installed = c.installed;
    core::StateRegistry states;
    states.manage<services::ILocalLlmServer>(server);
    tamberly::testing::RecordingEvents events;
    // A null tray-rebuild callback is accepted here.
    WidgetMenuActions actions(MenuContext{desktop_, events, *database_, runtime_, states}, nullptr);
    {
      auto guard = database_->lock();
      ASSERT_TRUE(guard->execute("DELETE FROM settings"));
    }
    for (const auto& [key, value] : c.settings) store(key, value);
    actions.on_menu_event("widget_translation");
    // `tasks_run` counts completed server tasks, so it also covers the not-installed case, where
    // no call is made.
    ASSERT_TRUE(eventually([&] { return server->tasks_run == 1; }));
    EXPECT_EQ(server->calls(), c.expected);
    EXPECT_EQ(events.payloads("settings-changed"), (std::vector<nlohmann::json>{"translation_enabled"}));
  }
}

// When the write fails, the error is logged with the key, nothing is announced, and the setting
// stays unstored.
TEST_F(WidgetMenuTasks, AFailedStoreIsLoggedAndAnnouncesNothing) {
  tamberly::testing::LogCapture log;
  refuse_writes_of("silence_auto_stop");
  actions_->on_menu_event("widget_silence");
  ASSERT_TRUE(eventually([&] { return log.contains("設定の保存に失敗 (silence_auto_stop)"); }));
  // Waits briefly so a late announcement would still be caught before checking that there is none.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(changed_keys().empty());
  EXPECT_EQ(stored("silence_auto_stop"), std::nullopt);
}

}  // namespace
}  // namespace tamberly::app
