// The vocabulary of the two hotkeys: key and modifier names as the settings and the web interface
// write them, the key each name stands for, and the matching rule with its left/right twins.
//
// A key is identified by its X keysym: the symbol the key produces without Shift or other levels
// (XK_a for the A key, XK_Control_L for the left Control key). Keysyms keep these tables free of any
// X connection; the X layer turns the server's keycodes into keysyms and back. Left and right
// modifier keys are distinct keysyms, so the twin table can tell them apart.
//
// Everything here is pure and may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tamberly::shortcut {

// The identity of one physical key.
struct KeyCode {
  std::uint32_t keysym = 0;

  friend bool operator==(const KeyCode&, const KeyCode&) = default;
  friend auto operator<=>(const KeyCode&, const KeyCode&) = default;
};

struct KeyCodeHash {
  std::size_t operator()(const KeyCode& key) const noexcept { return std::hash<std::uint32_t>{}(key.keysym); }
};

using KeyCodeSet = std::unordered_set<KeyCode, KeyCodeHash>;

// The main key named `name` ("KeyA", "Digit0", "F1", "Space", "Return", "ArrowUp", ...), matched
// exactly (case-sensitive, no trimming); nothing for any other text, modifier names included.
std::optional<KeyCode> key_from_name(std::string_view name);

// The left key of the modifier named `name` ("Ctrl"/"Control", "Shift", "Alt",
// "Meta"/"Win"/"Cmd"/"Super"); nothing for any other text.
std::optional<KeyCode> modifier_from_name(std::string_view name);

struct ModifierTwin {
  KeyCode key;
  KeyCode twin;
};

// Each modifier key with its counterpart on the other side of the keyboard. No other key has one.
extern const std::array<ModifierTwin, 8> MODIFIER_TWINS;

// The other-side counterpart of a modifier key, or nothing.
std::optional<KeyCode> twin_of(KeyCode key);

// True for the eight left and right modifier keys of the twin table.
bool is_modifier_key(KeyCode key);

// The modifier keys named by the JSON text of a list of names, in list order. Unknown names are
// dropped; text that is not a JSON list of strings gives the empty list. Never fails.
std::vector<KeyCode> parse_modifier_list(std::string_view json_text);

// True when every key of `keys` is held, itself or its twin; an empty list always matches. Other keys
// held besides do not matter.
bool binding_matches(const KeyCodeSet& pressed, const std::vector<KeyCode>& keys);

}  // namespace tamberly::shortcut
