/*
 * Tests the text form of hotkey bindings and the press handling of the global shortcut path.
 * binding builds a LiveBinding from the stored JSON modifier list and key name. shortcut_text
 * writes that binding as "Mod+Mod+Key", and parse_shortcut reads such text back into X keysyms or
 * returns an error message. The last test feeds presses and releases to on_global_shortcut and
 * reads back the requests the fake coordinator received.
 */
#include "shortcut/global_shortcut_impl.h"

#include "hotkey_test_util.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace tamberly::shortcut {
namespace {

LiveBinding binding(const std::string& modifiers_json, const std::string& key) {
  // key_from_name's result is dereferenced unchecked, so every key name used in the cases must be
  // one it knows.
  return LiveBinding{parse_modifier_list(modifiers_json), *key_from_name(key)};
}

TEST(HotkeyShortcutText, IsWrittenFromTheBinding) {
  // Each case is modifiers JSON, key name, expected text. Modifiers keep their stored order
  // ("Shift+Ctrl+A"), "Control" is written as Ctrl, Meta as Super and Return as Enter.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {R"(["Ctrl","Shift"])", "Space", "Ctrl+Shift+Space"},
      {R"(["Shift","Ctrl"])", "KeyA", "Shift+Ctrl+A"},
      {R"(["Alt","Meta"])", "Digit7", "Alt+Super+7"},
      {R"(["Control"])", "F12", "Ctrl+F12"},
      {R"(["Ctrl"])", "Return", "Ctrl+Enter"},
      {R"(["Ctrl"])", "Escape", "Ctrl+Escape"},
      {R"(["Ctrl"])", "Tab", "Ctrl+Tab"},
      // Keys the shortcut grammar has no word for become the default toggle key.
      {R"(["Ctrl"])", "Home", "Ctrl+Space"},
      {R"(["Ctrl"])", "ArrowUp", "Ctrl+Space"},
      {R"(["Ctrl"])", "Slash", "Ctrl+Space"},
      {"[]", "KeyQ", "Q"},
  };
  for (const auto& [modifiers, key, text] : cases) {
    EXPECT_EQ(shortcut_text(binding(modifiers, key)), text) << modifiers << " " << key;
  }
}

TEST(HotkeyShortcutText, ParsesWhatItWritesAndRefusesTheRest) {
  const auto parsed = parse_shortcut("Ctrl+Shift+Space");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->modifiers, (std::vector<KeyCode>{KeyCode{XK_Control_L}, KeyCode{XK_Shift_L}}));
  EXPECT_EQ(parsed->key, KeyCode{XK_space});
  EXPECT_EQ(parse_shortcut("Super+F1")->key, KeyCode{XK_F1});
  EXPECT_EQ(parse_shortcut("Alt+9")->key, KeyCode{XK_9});
  // A letter is written uppercase yet parses to the lowercase keysym; the lowercase "a" is refused
  // below.
  EXPECT_EQ(parse_shortcut("Z")->key, KeyCode{XK_z});

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "the shortcut is empty"},
      {"Ctrl+", "empty part in \"Ctrl+\""},
      {"Ctrl++Space", "empty part in \"Ctrl++Space\""},
      {"Hyper+Space", "unknown modifier \"Hyper\""},
      {"Ctrl+Home", "unknown key \"Home\""},
      {"Ctrl+F13", "unknown key \"F13\""},
      {"Ctrl+a", "unknown key \"a\""},
  };
  for (const auto& [text, error] : refused) {
    const auto result = parse_shortcut(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), error);
  }
}

// Only presses act: a release sends nothing. An idle press asks to start, and any state other than
// Idle, Processing included, makes a press ask to stop.
TEST(HotkeyShortcutText, PressTogglesAndReleaseDoesNothing) {
  testing::FakeCoordinator coordinator;
  on_global_shortcut(*coordinator.link(), ShortcutState::Pressed);
  on_global_shortcut(*coordinator.link(), ShortcutState::Released);
  coordinator.set_state(models::RecordingState::Recording);
  on_global_shortcut(*coordinator.link(), ShortcutState::Pressed);
  coordinator.set_state(models::RecordingState::Processing);
  on_global_shortcut(*coordinator.link(), ShortcutState::Pressed);
  EXPECT_EQ(coordinator.take(), (std::vector<HotkeyRequest>{HotkeyRequest::StartRecording, HotkeyRequest::StopRecording,
                                                            HotkeyRequest::StopRecording}));
}

}  // namespace
}  // namespace tamberly::shortcut
