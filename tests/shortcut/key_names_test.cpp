/*
 * Checks the shortcut key vocabulary against X11 keysyms. key_from_name turns key names and their
 * aliases into keys, modifier_from_name turns modifier names into the left-hand key, and twin_of
 * links each left modifier with its right one. parse_modifier_list reads a JSON array of modifier
 * names into keys, and binding_matches uses the twins to decide whether the held keys satisfy such
 * a list. Every lookup returns an optional, so a name outside the tables shows up as std::nullopt
 * rather than as a default key.
 */
#include "shortcut/key_names.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamberly::shortcut {
namespace {

// Wraps a raw keysym so the expectations compare KeyCode against KeyCode, the type the lookups
// return.
KeyCode k(std::uint32_t keysym) {
  return KeyCode{keysym};
}

TEST(HotkeyKeyNames, NamesAndAliasesMapToTheirKeys) {
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"KeyA", XK_a},
      {"KeyZ", XK_z},
      {"Digit0", XK_0},
      {"Digit9", XK_9},
      {"F1", XK_F1},
      {"F10", XK_F10},
      {"F12", XK_F12},
      {"Space", XK_space},
      {"Enter", XK_Return},
      {"Return", XK_Return},
      {"Tab", XK_Tab},
      {"Escape", XK_Escape},
      {"Backspace", XK_BackSpace},
      {"Delete", XK_Delete},
      {"Insert", XK_Insert},
      {"Home", XK_Home},
      {"End", XK_End},
      {"PageUp", XK_Prior},
      {"PageDown", XK_Next},
      {"ArrowUp", XK_Up},
      {"Up", XK_Up},
      {"ArrowDown", XK_Down},
      {"Down", XK_Down},
      {"ArrowLeft", XK_Left},
      {"Left", XK_Left},
      {"ArrowRight", XK_Right},
      {"Right", XK_Right},
      {"Minus", XK_minus},
      {"Equal", XK_equal},
      {"BracketLeft", XK_bracketleft},
      {"BracketRight", XK_bracketright},
      {"Backslash", XK_backslash},
      {"Semicolon", XK_semicolon},
      {"Quote", XK_apostrophe},
      {"Backquote", XK_grave},
      {"Comma", XK_comma},
      {"Period", XK_period},
      {"Slash", XK_slash},
      {"CapsLock", XK_Caps_Lock},
  };
  // Streaming the name labels whichever pair fails, because otherwise every failure in the loop
  // reports the same line.
  for (const auto& [name, keysym] : cases) {
    EXPECT_EQ(key_from_name(name), k(keysym)) << name;
  }
}

// Lookup is exact: case changes, surrounding spaces, leading zeros and numbers past the table all
// fail. Numpad keys fail too, and so do modifier names, which only modifier_from_name accepts.
TEST(HotkeyKeyNames, OtherTextsNameNoKey) {
  for (const std::string name :
       {"",       "keyA",    "Keya",        "KeyAA", "Key",   "Digit", "Digit10", "DigitA",
        "F0",     "F01",     "F13",         "F24",   "f1",    "space", "SPACE",   " Space",
        "Space ", "Numpad1", "NumpadEnter", "Ctrl",  "Shift", "Alt",   "Meta",    "ShiftLeft"}) {
    EXPECT_EQ(key_from_name(name), std::nullopt) << '"' << name << '"';
  }
}

// Every spelling of a modifier resolves to the left key; the right key is reached only through
// twin_of. Lowercase, uppercase and padded spellings fail.
TEST(HotkeyKeyNames, ModifierNamesGiveTheLeftKey) {
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"Ctrl", XK_Control_L}, {"Control", XK_Control_L}, {"Shift", XK_Shift_L}, {"Alt", XK_Alt_L},
      {"Meta", XK_Super_L},   {"Win", XK_Super_L},       {"Cmd", XK_Super_L},   {"Super", XK_Super_L},
  };
  for (const auto& [name, keysym] : cases) EXPECT_EQ(modifier_from_name(name), k(keysym)) << name;
  for (const std::string name : {"", "ctrl", "CTRL", "Option", "AltGr", "Space", " Ctrl"}) {
    EXPECT_EQ(modifier_from_name(name), std::nullopt) << name;
  }
}

// The pairing runs both ways for each of the four modifier families, while ordinary keys such as
// Space and A have no twin.
TEST(HotkeyKeyNames, TwinsPairLeftAndRightModifiersOnly) {
  EXPECT_EQ(twin_of(k(XK_Control_L)), k(XK_Control_R));
  EXPECT_EQ(twin_of(k(XK_Control_R)), k(XK_Control_L));
  EXPECT_EQ(twin_of(k(XK_Alt_R)), k(XK_Alt_L));
  EXPECT_EQ(twin_of(k(XK_Super_L)), k(XK_Super_R));
  EXPECT_EQ(twin_of(k(XK_Shift_R)), k(XK_Shift_L));
  EXPECT_EQ(twin_of(k(XK_space)), std::nullopt);
  EXPECT_EQ(twin_of(k(XK_a)), std::nullopt);
}

// Order and duplicates survive (Win then Meta gives Super_L twice) and unknown names are simply
// skipped. Input that is not an array of strings, or an array holding a number or null, yields an
// empty list as a whole, not a partial one.
TEST(HotkeyModifierList, ParsesNamesInOrderAndDropsUnknownOnes) {
  const auto ctrl = k(XK_Control_L);
  const auto shift = k(XK_Shift_L);
  const auto super = k(XK_Super_L);
  const std::vector<std::pair<std::string, std::vector<KeyCode>>> cases = {
      {R"(["Ctrl","Shift"])", {ctrl, shift}},
      {R"(["Shift","Ctrl"])", {shift, ctrl}},
      {R"(["Ctrl","Option","Shift"])", {ctrl, shift}},
      {R"(["Option","Hyper"])", {}},
      {R"(["Win","Meta"])", {super, super}},
      {R"(["Control"])", {ctrl}},
      {"[]", {}},
      {"not json", {}},
      {"", {}},
      {R"("Ctrl")", {}},
      {R"({"a":"Ctrl"})", {}},
      {R"(["Ctrl",1])", {}},
      {R"(["Ctrl",null])", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_modifier_list(text), expected) << text;
}

TEST(HotkeyMatching, EachModifierIsSatisfiedByItselfOrItsTwin) {
  const auto ctrl_l = k(XK_Control_L);
  const auto ctrl_r = k(XK_Control_R);
  const auto shift_l = k(XK_Shift_L);
  const auto shift_r = k(XK_Shift_R);
  const auto alt_l = k(XK_Alt_L);
  const auto alt_r = k(XK_Alt_R);
  const std::vector<KeyCode> ctrl_shift = {ctrl_l, shift_l};
  // One row of the table: the keys held, the binding's modifier list, and whether the binding
  // should fire.
  struct Case {
    KeyCodeSet pressed;
    std::vector<KeyCode> keys;
    bool matches;
  };
  const std::vector<Case> cases = {
      {{ctrl_l, shift_l}, ctrl_shift, true},
      {{ctrl_r, shift_l}, ctrl_shift, true},
      {{ctrl_r, shift_r}, ctrl_shift, true},
      {{ctrl_l}, ctrl_shift, false},
      {{shift_r}, ctrl_shift, false},
      {{ctrl_l, shift_l, alt_l}, ctrl_shift, true},  // extra keys held do not matter
      {{ctrl_l, shift_l, k(XK_b)}, ctrl_shift, true},
      {{}, ctrl_shift, false},
      {{alt_r}, {alt_l}, true},  // AltGr stands for Alt
      {{}, {}, true},            // an empty list matches anything
      {{ctrl_l}, {}, true},
      {{k(XK_a)}, {k(XK_b)}, false},  // only modifiers have twins
  };
  // Indexing instead of a range loop lets a failure name its case number.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(binding_matches(cases[i].pressed, cases[i].keys), cases[i].matches) << "case " << i;
  }
}

}  // namespace
}  // namespace tamberly::shortcut
