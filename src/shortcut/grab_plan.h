// Which modifier states a hotkey's main key is grabbed under. X matches a key grab against the exact
// modifier state, while a hotkey fires whatever else is held; so a binding is grabbed under its own
// modifiers, under every combination with the other hotkey modifiers held as well, and each of those
// with Caps Lock and Num Lock on or off.
//
// Pure: the X layer reads the server's modifier mapping into a ModifierMap and does the grabbing.
#pragma once

#include "shortcut/key_names.h"

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamberly::shortcut {

// The X protocol's modifier state bits.
inline constexpr std::uint16_t kShiftBit = 1 << 0;
inline constexpr std::uint16_t kLockBit = 1 << 1;
inline constexpr std::uint16_t kControlBit = 1 << 2;
inline constexpr std::uint16_t kMod1Bit = 1 << 3;
inline constexpr std::uint16_t kMod2Bit = 1 << 4;
inline constexpr std::uint16_t kMod3Bit = 1 << 5;
inline constexpr std::uint16_t kMod4Bit = 1 << 6;
inline constexpr std::uint16_t kMod5Bit = 1 << 7;

// What the server's modifier mapping says: the state bits each modifier key sets.
struct ModifierMap {
  std::unordered_map<KeyCode, std::uint16_t, KeyCodeHash> key_bits;  // keys of the twin table only
  std::uint16_t num_lock_bits = 0;

  // The bits that `modifier` or its twin sets (0 when the keyboard has neither).
  std::uint16_t pair_bits(KeyCode modifier) const;
};

// The usual mapping of a PC keyboard: Shift, Control, Alt on Mod1, Super on Mod4, Num Lock on Mod2.
ModifierMap standard_modifier_map();

// The modifier pairs held in `state`, each given by its left key, in the order Ctrl, Shift, Alt, Super.
std::vector<KeyCode> held_modifiers(const ModifierMap& map, std::uint16_t state);

// The states to grab the main key under; the first is the binding's own combination (the bits of its
// modifiers' left keys, nothing else held), whose grab decides whether the binding is available.
// Fails when the keyboard has no key for one of the modifiers.
std::expected<std::vector<std::uint16_t>, std::string> plan_grab_masks(const std::vector<KeyCode>& modifiers,
                                                                       const ModifierMap& map);

}  // namespace tamberly::shortcut
