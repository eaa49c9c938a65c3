#include "shortcut/grab_plan.h"

#include <X11/keysym.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>

namespace tamberly::shortcut {
namespace {

// The four modifier pairs by their left key, with a name for messages.
struct ModifierPair {
  KeyCode left;
  const char* name;
};
constexpr std::array<ModifierPair, 4> kPairs = {{
    {KeyCode{XK_Control_L}, "Ctrl"},
    {KeyCode{XK_Shift_L}, "Shift"},
    {KeyCode{XK_Alt_L}, "Alt"},
    {KeyCode{XK_Super_L}, "Super"},
}};

// The single bits of `bits`, lowest first.
std::vector<std::uint16_t> single_bits(std::uint16_t bits) {
  std::vector<std::uint16_t> out;
  for (std::uint16_t bit = 1; bit != 0 && bit <= bits; bit = static_cast<std::uint16_t>(bit << 1)) {
    if (bits & bit) out.push_back(bit);
  }
  return out;
}

// The bit of the left key first, so a binding's own combination uses the key its name stands for.
std::vector<std::uint16_t> alternatives(const ModifierMap& map, KeyCode left) {
  const auto it = map.key_bits.find(left);
  const std::uint16_t own = it == map.key_bits.end() ? 0 : it->second;
  std::vector<std::uint16_t> out;
  for (const auto bit : single_bits(own)) out.push_back(bit);
  for (const auto bit : single_bits(map.pair_bits(left))) {
    if (std::find(out.begin(), out.end(), bit) == out.end()) out.push_back(bit);
  }
  return out;
}

const ModifierPair* pair_of(KeyCode modifier) {
  for (const auto& pair : kPairs) {
    if (pair.left == modifier || twin_of(pair.left) == modifier) return &pair;
  }
  return nullptr;
}

}  // namespace

std::uint16_t ModifierMap::pair_bits(KeyCode modifier) const {
  std::uint16_t bits = 0;
  if (const auto it = key_bits.find(modifier); it != key_bits.end()) bits |= it->second;
  if (const auto twin = twin_of(modifier)) {
    if (const auto it = key_bits.find(*twin); it != key_bits.end()) bits |= it->second;
  }
  return bits;
}

ModifierMap standard_modifier_map() {
  ModifierMap map;
  map.key_bits = {
      {KeyCode{XK_Shift_L}, kShiftBit},     {KeyCode{XK_Shift_R}, kShiftBit}, {KeyCode{XK_Control_L}, kControlBit},
      {KeyCode{XK_Control_R}, kControlBit}, {KeyCode{XK_Alt_L}, kMod1Bit},    {KeyCode{XK_Alt_R}, kMod1Bit},
      {KeyCode{XK_Super_L}, kMod4Bit},      {KeyCode{XK_Super_R}, kMod4Bit},
  };
  map.num_lock_bits = kMod2Bit;
  return map;
}

std::vector<KeyCode> held_modifiers(const ModifierMap& map, std::uint16_t state) {
  std::vector<KeyCode> held;
  for (const auto& pair : kPairs) {
    if (state & map.pair_bits(pair.left)) held.push_back(pair.left);
  }
  return held;
}

std::expected<std::vector<std::uint16_t>, std::string> plan_grab_masks(const std::vector<KeyCode>& modifiers,
                                                                       const ModifierMap& map) {
  // The binding's pairs, each once, with the bits that can stand for it.
  std::vector<const ModifierPair*> used;
  for (const KeyCode modifier : modifiers) {
    const ModifierPair* pair = pair_of(modifier);
    if (pair == nullptr) return std::unexpected(fmt::format("keysym 0x{:x} is not a modifier", modifier.keysym));
    if (std::find(used.begin(), used.end(), pair) == used.end()) used.push_back(pair);
  }
  std::vector<std::uint16_t> required = {0};
  for (const ModifierPair* pair : used) {
    const auto bits = alternatives(map, pair->left);
    if (bits.empty()) return std::unexpected(fmt::format("the keyboard has no {} key", pair->name));
    std::vector<std::uint16_t> next;
    for (const auto base : required) {
      for (const auto bit : bits) next.push_back(static_cast<std::uint16_t>(base | bit));
    }
    required = std::move(next);
  }

  // Other hotkey modifiers that may be held besides, and the two locks.
  std::uint16_t extra_bits = 0;
  for (const auto& pair : kPairs) {
    if (std::find(used.begin(), used.end(), &pair) == used.end()) extra_bits |= map.pair_bits(pair.left);
  }
  std::uint16_t lock_bits = kLockBit | map.num_lock_bits;
  for (const ModifierPair* pair : used) {
    // A bit that already means one of the binding's modifiers cannot also be "held besides".
    extra_bits &= static_cast<std::uint16_t>(~map.pair_bits(pair->left));
    lock_bits &= static_cast<std::uint16_t>(~map.pair_bits(pair->left));
  }
  extra_bits &= static_cast<std::uint16_t>(~lock_bits);

  std::vector<std::uint16_t> masks;
  const auto add = [&](std::uint16_t mask) {
    if (std::find(masks.begin(), masks.end(), mask) == masks.end()) masks.push_back(mask);
  };
  const std::uint16_t variable = extra_bits | lock_bits;
  for (const auto base : required) {
    // Every subset of the variable bits, the empty one first.
    std::uint16_t subset = 0;
    do {
      add(static_cast<std::uint16_t>(base | subset));
      subset = static_cast<std::uint16_t>((subset - variable) & variable);
    } while (subset != 0);
  }
  return masks;
}

}  // namespace tamberly::shortcut
