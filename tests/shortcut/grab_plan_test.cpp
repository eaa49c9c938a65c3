/*
 * Tests plan_grab_masks, which turns a binding's modifier keys into every X modifier-state mask
 * under which its key must be grabbed. Also tests held_modifiers, which maps state bits back to
 * left-hand modifier keys. The plan puts the binding's own bits first and then adds each mix of
 * the other modifiers and the Lock and Mod2 bits. If a modifier has no key in the map, the plan
 * fails with a message.
 */
#include "shortcut/grab_plan.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tamberly::shortcut {
namespace {

constexpr KeyCode kCtrl{XK_Control_L};
constexpr KeyCode kShift{XK_Shift_L};
constexpr KeyCode kAlt{XK_Alt_L};
constexpr KeyCode kSuper{XK_Super_L};

// A set makes comparisons ignore order and repeats; matching its size to the vector's shows no
// mask appears twice.
std::set<std::uint16_t> as_set(const std::vector<std::uint16_t>& masks) {
  return {masks.begin(), masks.end()};
}

TEST(HotkeyGrabPlan, CoversTheOwnCombinationWithEveryOtherModifierAndLock) {
  const auto masks = plan_grab_masks({kCtrl, kShift}, standard_modifier_map());
  ASSERT_TRUE(masks) << masks.error();
  EXPECT_EQ(masks->front(), kControlBit | kShiftBit);
  // Alt and Super may be held besides, Caps Lock and Num Lock may be on: 2^4 states.
  EXPECT_EQ(masks->size(), 16u);
  const auto all = as_set(*masks);
  EXPECT_EQ(all.size(), masks->size());
  // The extras are Alt's Mod1 and Super's Mod4, the two modifiers outside the binding, and the
  // locks are Lock and Mod2; 4 by 4 gives the 16 masks checked.
  for (const int extra : {0, int{kMod1Bit}, int{kMod4Bit}, kMod1Bit | kMod4Bit}) {
    for (const int lock : {0, int{kLockBit}, int{kMod2Bit}, kLockBit | kMod2Bit}) {
      EXPECT_TRUE(all.contains(static_cast<std::uint16_t>(kControlBit | kShiftBit | extra | lock)))
          << extra << "/" << lock;
    }
  }
  for (const auto mask : *masks) EXPECT_EQ(mask & (kControlBit | kShiftBit), kControlBit | kShiftBit);
}

TEST(HotkeyGrabPlan, ModifierOrderAndRepeatsDoNotChangeThePlan) {
  const auto map = standard_modifier_map();
  const auto a = plan_grab_masks({kShift, kCtrl}, map);
  const auto b = plan_grab_masks({kCtrl, kShift, kCtrl}, map);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(as_set(*a), as_set(*b));
  // The first mask is the same whatever the order, and the repeated Ctrl changes nothing.
  EXPECT_EQ(a->front(), b->front());
}

TEST(HotkeyGrabPlan, ModifierOnAnotherBitFromItsTwinGetsBothAlternatives) {
  // A layout whose right Alt is AltGr on Mod5.
  auto map = standard_modifier_map();
  // With right Alt on Mod5 while left Alt stays on Mod1, a held Alt can show as either bit, so
  // masks are planned under both, for example Mod5 with Control and Lock as extras.
  map.key_bits[KeyCode{XK_Alt_R}] = kMod5Bit;
  const auto masks = plan_grab_masks({kAlt}, map);
  ASSERT_TRUE(masks) << masks.error();
  EXPECT_EQ(masks->front(), kMod1Bit);  // the left key's own bit first
  const auto all = as_set(*masks);
  EXPECT_TRUE(all.contains(kMod5Bit));
  EXPECT_TRUE(all.contains(kMod5Bit | kControlBit | kLockBit));
}

TEST(HotkeyGrabPlan, KeyboardWithoutTheModifierCannotBeGrabbed) {
  auto map = standard_modifier_map();
  map.key_bits.erase(KeyCode{XK_Super_L});
  map.key_bits.erase(KeyCode{XK_Super_R});
  // With neither Super key in the map, a binding that needs Super yields an error instead of
  // masks.
  const auto masks = plan_grab_masks({kCtrl, kSuper}, map);
  ASSERT_FALSE(masks);
  EXPECT_EQ(masks.error(), "the keyboard has no Super key");
}

TEST(HotkeyGrabPlan, HeldModifiersAreReadFromTheStateBits) {
  const auto map = standard_modifier_map();
  // Lock and Mod2 bits give no keys; the result lists Ctrl before Shift and Alt before Super, each
  // as its left key.
  EXPECT_EQ(held_modifiers(map, kControlBit | kShiftBit | kMod2Bit), (std::vector<KeyCode>{kCtrl, kShift}));
  EXPECT_EQ(held_modifiers(map, kMod1Bit | kMod4Bit), (std::vector<KeyCode>{kAlt, kSuper}));
  EXPECT_TRUE(held_modifiers(map, kLockBit).empty());
}

}  // namespace
}  // namespace tamberly::shortcut
