// The tray menu built from settings and the present microphones.
#include <gtest/gtest.h>

#include <vector>

#include "app/tray_menu.h"

namespace tamberly::app {
namespace {

using shell::Checked;
using shell::MenuItemKind;

// Turns the menu into one string per item so a whole menu can be compared in a single EXPECT_EQ;
// separators have no useful label and become "---".
std::vector<std::string> labels(const shell::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu) out.push_back(item.kind == MenuItemKind::Separator ? "---" : item.label);
  return out;
}

// Returns a pointer into `menu`, valid only while that menu lives; nullptr when no item has the
// id, which the caller turns into an assertion instead of a crash.
const shell::MenuItem* find(const shell::Menu& menu, const std::string& id) {
  for (const auto& item : menu) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// Default settings show all five optional items, hence ten entries with both separators.
TEST(TrayMenu, LabelsAreJapaneseOnlyForExactlyJa) {
  models::Settings settings;
  settings.language = "ja";
  EXPECT_EQ(labels(build_tray_menu(settings, std::vector<models::AudioDevice>{})),
            (std::vector<std::string>{"履歴", "翻訳", "無音自動停止", "マイク", "オフラインモード", "---", "設定を開く",
                                      "ウィジェット表示", "---", "終了"}));
  // The language match is exact and case-sensitive: "JA" and an empty string fall back to English
  // just like "en".
  for (const char* language : {"en", "JA", ""}) {
    settings.language = language;
    EXPECT_EQ(labels(build_tray_menu(settings, std::vector<models::AudioDevice>{})),
              (std::vector<std::string>{"History", "Translation", "Silence Auto-Stop", "Microphone", "Offline Mode",
                                        "---", "Open Settings", "Show Widget", "---", "Quit"}))
        << language;
  }
}

// With all five tray switches off, only the fixed tail is left: separator, Open Settings, Show
// Widget, separator, Quit.
TEST(TrayMenu, TheOptionalItemsFollowTheirSwitchesAndTheRestAlwaysShows) {
  models::Settings settings;
  settings.language = "en";
  settings.tray_menu_history = settings.tray_menu_translation = settings.tray_menu_silence = false;
  settings.tray_menu_microphone = settings.tray_menu_offline = false;
  settings.tray_menu_settings = settings.tray_menu_realtime = false;  // not read by the tray
  // With no device list and the microphone switch off, nothing microphone-related appears.
  EXPECT_EQ(labels(build_tray_menu(settings, std::nullopt)),
            (std::vector<std::string>{"---", "Open Settings", "Show Widget", "---", "Quit"}));
}

// Each case starts from default settings and changes one field, so the result shows how that field
// alone maps to a check mark. transcription_mode must be exactly "offline", and widget_toggle is
// checked for any preset except "hidden".
TEST(TrayMenu, CheckMarksShowTheStoredSwitches) {
  struct Case {
    const char* id;
    // A plain function pointer is enough because the case lambdas capture nothing.
    void (*set)(models::Settings&);
    Checked expected;
  };
  const std::vector<Case> cases = {
      {"toggle_translation", [](models::Settings& s) { s.translation_enabled = true; }, Checked::Yes},
      {"toggle_translation", [](models::Settings& s) { s.translation_enabled = false; }, Checked::No},
      {"toggle_silence", [](models::Settings& s) { s.silence_auto_stop = false; }, Checked::No},
      {"toggle_offline", [](models::Settings& s) { s.transcription_mode = "offline"; }, Checked::Yes},
      {"toggle_offline", [](models::Settings& s) { s.transcription_mode = "Offline"; }, Checked::No},
      {"widget_toggle", [](models::Settings& s) { s.widget_display_preset = "hidden"; }, Checked::No},
      {"widget_toggle", [](models::Settings& s) { s.widget_display_preset = "recording_only"; }, Checked::Yes},
      {"widget_toggle", [](models::Settings& s) { s.widget_display_preset = "custom"; }, Checked::Yes},
  };
  for (const auto& c : cases) {
    // Fresh settings per case, so one case's change cannot leak into the next.
    models::Settings settings;
    c.set(settings);
    // No device list is given; none of these check marks depend on the microphones.
    const shell::Menu menu = build_tray_menu(settings, std::nullopt);
    const auto* item = find(menu, c.id);
    ASSERT_NE(item, nullptr) << c.id;
    EXPECT_EQ(item->kind, MenuItemKind::Check);
    EXPECT_EQ(item->checked, c.expected) << c.id;
  }
}

// The boolean marks the default device. With nothing or an empty name stored, only "Built-in" is
// checked, while a stored name checks every device of that name.
TEST(TrayMenu, TheMicrophoneSubmenuListsTheDevicesAndChecksTheChosenOne) {
  const std::vector<models::AudioDevice> devices = {{"USB Mic", false}, {"Built-in", true}, {"USB Mic", false}};
  struct Case {
    std::optional<std::string> stored;
    std::vector<Checked> expected;
  };
  // A stored name that matches no device checks nothing; the menu does not fall back to the
  // default device.
  const std::vector<Case> cases = {
      {std::nullopt, {Checked::No, Checked::Yes, Checked::No}},  // nothing stored: the default device
      {"", {Checked::No, Checked::Yes, Checked::No}},
      {"USB Mic", {Checked::Yes, Checked::No, Checked::Yes}},  // same name: both entries
      {"Gone", {Checked::No, Checked::No, Checked::No}},
  };
  for (const auto& c : cases) {
    models::Settings settings;
    settings.microphone_device_id = c.stored;
    const shell::Menu menu = build_tray_menu(settings, devices);
    // Index 3 is the microphone item because defaults show History, Translation and Silence
    // Auto-Stop first.
    const auto& submenu = menu.at(3);
    ASSERT_EQ(submenu.kind, MenuItemKind::Submenu);
    ASSERT_EQ(submenu.children.size(), 3u);
    // Entry ids are "mic_" followed by the unchanged device name, so the two "USB Mic" entries
    // share an id.
    EXPECT_EQ(submenu.children[0].id, "mic_USB Mic");
    EXPECT_EQ(submenu.children[1].label, "Built-in");
    std::vector<Checked> checked;
    for (const auto& entry : submenu.children) checked.push_back(entry.checked);
    EXPECT_EQ(checked, c.expected) << c.stored.value_or("(none)");
  }
  // Listing failed: the submenu is there and empty.
  EXPECT_TRUE(build_tray_menu(models::Settings{}, std::nullopt).at(3).children.empty());
}

}  // namespace
}  // namespace tamberly::app
