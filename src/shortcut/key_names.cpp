/*
 * Maps the key and modifier names used by the settings to X keysyms, pairs each modifier key with
 * its other-side twin, reads the JSON modifier list and tests a held key set against a binding.
 * Every lookup is an exact string or keysym comparison over constant tables. twin_of is the base
 * for is_modifier_key and binding_matches, so the twin table alone decides which keys count as
 * modifiers and which right keys stand in for left ones.
 */
#include "shortcut/key_names.h"

#include <X11/keysym.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <utility>

namespace tamberly::shortcut {
namespace {

constexpr KeyCode key(std::uint32_t keysym) {
  return KeyCode{keysym};
}

// Names of the main keys that the web interface's key recorder produces (a keyboard event's code,
// with Enter sent as "Return"), plus the aliases "Enter", "Up", "Down", "Left" and "Right".
constexpr std::pair<std::string_view, std::uint32_t> kNamedKeys[] = {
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

// Every alias gives the left key; a held right key still matches later because binding_matches
// also accepts the twin.
constexpr std::pair<std::string_view, std::uint32_t> kModifierNames[] = {
    {"Ctrl", XK_Control_L}, {"Control", XK_Control_L}, {"Shift", XK_Shift_L}, {"Alt", XK_Alt_L},
    {"Meta", XK_Super_L},   {"Win", XK_Super_L},       {"Cmd", XK_Super_L},   {"Super", XK_Super_L},
};

}  // namespace

// Each pair is listed in both directions so that twin_of finds a twin from either side;
// is_modifier_key is true for exactly these eight keys.
const std::array<ModifierTwin, 8> MODIFIER_TWINS = {{
    {key(XK_Alt_L), key(XK_Alt_R)},
    {key(XK_Alt_R), key(XK_Alt_L)},
    {key(XK_Control_L), key(XK_Control_R)},
    {key(XK_Control_R), key(XK_Control_L)},
    {key(XK_Super_L), key(XK_Super_R)},
    {key(XK_Super_R), key(XK_Super_L)},
    {key(XK_Shift_L), key(XK_Shift_R)},
    {key(XK_Shift_R), key(XK_Shift_L)},
}};

std::optional<KeyCode> key_from_name(std::string_view name) {
  // "KeyA".."KeyZ": the letter keys, whose unshifted symbol is the lower-case letter.
  if (name.size() == 4 && name.starts_with("Key") && name[3] >= 'A' && name[3] <= 'Z') {
    // The letter keysyms are consecutive, so "KeyC" gives XK_a + 2, which is XK_c.
    return key(XK_a + static_cast<std::uint32_t>(name[3] - 'A'));
  }
  if (name.size() == 6 && name.starts_with("Digit") && name[5] >= '0' && name[5] <= '9') {
    return key(XK_0 + static_cast<std::uint32_t>(name[5] - '0'));
  }
  // "F1".."F12", without leading zeros.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9') {
    unsigned number = static_cast<unsigned>(name[1] - '0');
    if (name.size() == 3) {
      if (name[2] < '0' || name[2] > '9') return std::nullopt;
      number = number * 10 + static_cast<unsigned>(name[2] - '0');
    }
    // "F13" gives 13 and is rejected; "F12" gives XK_F1 + 11, relying on the F keysyms being
    // consecutive.
    if (number > 12) return std::nullopt;
    return key(XK_F1 + number - 1);
  }
  for (const auto& [known, keysym] : kNamedKeys) {
    if (known == name) return key(keysym);
  }
  return std::nullopt;
}

std::optional<KeyCode> modifier_from_name(std::string_view name) {
  for (const auto& [known, keysym] : kModifierNames) {
    if (known == name) return key(keysym);
  }
  return std::nullopt;
}

std::optional<KeyCode> twin_of(KeyCode k) {
  for (const auto& entry : MODIFIER_TWINS) {
    if (entry.key == k) return entry.twin;
  }
  return std::nullopt;
}

bool is_modifier_key(KeyCode k) {
  return twin_of(k).has_value();
}

std::vector<KeyCode> parse_modifier_list(std::string_view json_text) {
  // With exceptions disabled, malformed text gives a discarded value instead of throwing.
  const auto parsed = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  // One non-string element empties the whole list, while an unknown string is only skipped:
  // ["Ctrl", 1] gives nothing, ["Ctrl", "Hyper"] gives the left Control key.
  if (!std::all_of(parsed.begin(), parsed.end(), [](const auto& item) { return item.is_string(); })) return {};
  std::vector<KeyCode> keys;
  for (const auto& item : parsed) {
    // Duplicates are kept, so ["Ctrl", "Control"] yields the left Control key twice;
    // binding_matches just tests it twice.
    if (auto modifier = modifier_from_name(item.template get_ref<const std::string&>())) keys.push_back(*modifier);
  }
  return keys;
}

bool binding_matches(const KeyCodeSet& pressed, const std::vector<KeyCode>& keys) {
  for (const KeyCode k : keys) {
    if (pressed.contains(k)) continue;
    // A non-modifier key has no twin, so it must be held itself; a required left Control matches
    // when only the right Control is held.
    const auto twin = twin_of(k);
    if (!twin || !pressed.contains(*twin)) return false;
  }
  return true;
}

}  // namespace tamberly::shortcut
