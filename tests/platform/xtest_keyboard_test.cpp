// Key events and typed text reach a focused GTK window on the test desktop.
// gtest comes before the X11 headers, whose macros (None, Bool…) clash with its names.
#include <gtest/gtest.h>

#include "platform/xtest_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

#include "desktop_tools.h"
#include "platform/x11_connection.h"
#include "test_env.h"

namespace tamberly::platform {
namespace {

using testing::TextWindow;

std::unique_ptr<X11Connection> connect() {
  auto connection = X11Connection::open();
  EXPECT_NE(connection, nullptr);
  return connection;
}

// Copies the keysyms of every key code from min to max, per_code to a code, so that two reads can
// be compared with ==.
std::vector<KeySym> keymap(X11Connection& x) {
  int min_code = 0, max_code = 0, per_code = 0;
  XDisplayKeycodes(x.display(), &min_code, &max_code);
  KeySym* map = XGetKeyboardMapping(x.display(), static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  // The count is codes × keysyms per code: codes 8 to 255 with 7 per code give 248 × 7 = 1736.
  std::vector<KeySym> copy(map, map + static_cast<std::ptrdiff_t>(max_code - min_code + 1) * per_code);
  XFree(map);
  return copy;
}

// XQueryKeymap fills 256 bits, one per key code: code 50 is byte 6, bit 2.
bool key_down(X11Connection& x, KeySym keysym) {
  char keys[32] = {};
  XQueryKeymap(x.display(), keys);
  const KeyCode code = XKeysymToKeycode(x.display(), keysym);
  return (keys[code / 8] & (1 << (code % 8))) != 0;
}

TEST(XTestKeyboard, TypesTextTheLayoutLacksAndPutsTheKeyMapBack) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  TextWindow window;
  ASSERT_TRUE(window.ready());
  auto x = connect();
  const auto before = keymap(*x);

  // Many of these characters are on no key of the layout, so typing them maps spare key codes.
  const std::string text = "こんにちは、abc 123\r\n次の行\tÉté! ~ 漢字かな交じり文";
  XTestKeyboard keyboard;
  ASSERT_TRUE(keyboard.create_simulator()->type_text(text));
  // "\r\n" arrives as a single "\n" in the window.
  EXPECT_TRUE(window.wait_for_text("こんにちは、abc 123\n次の行\tÉté! ~ 漢字かな交じり文")) << window.text();
  // Every key code must carry its earlier keysyms again after typing.
  EXPECT_EQ(keymap(*x), before);
}

TEST(XTestKeyboard, TypesMoreDistinctCharactersThanThereAreSpareKeyCodes) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  TextWindow window;
  ASSERT_TRUE(window.ready());
  auto x = connect();
  const auto before = keymap(*x);

  // 150 different ideographs (the test server has about 20 spare key codes), each twice with ASCII
  // between: the spare codes are mapped over several times, and keys typed under one mapping must not
  // be read under the next one.
  std::u32string wide;
  // Ideographs U+4E00 to U+4E95, each as ideograph, 'a', ideograph: 450 characters in all.
  for (char32_t c = 0x4E00; c < 0x4E00 + 150; ++c) wide += std::u32string{c, U'a', c};
  std::string text;
  for (const char32_t c : wide) {
    char buffer[4];
    // All code points here are below U+10000, so each takes one byte or three: U+4E00 gives E4 B8
    // 80.
    const std::size_t n = c < 0x80 ? (buffer[0] = static_cast<char>(c), 1)
                                   : (buffer[0] = static_cast<char>(0xE0 | (c >> 12)),
                                      buffer[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                                      buffer[2] = static_cast<char>(0x80 | (c & 0x3F)), 3);
    text.append(buffer, n);
  }
  ASSERT_TRUE(XTestKeyboard().create_simulator()->type_text(text));
  // The longer wait allows for 450 characters and the repeated remapping.
  EXPECT_TRUE(window.wait_for_text(text, std::chrono::seconds(30))) << window.text();
  EXPECT_EQ(keymap(*x), before);
}

TEST(XTestKeyboard, TypingIsNotTurnedIntoCapitalsByCapsLock) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  TextWindow window;
  ASSERT_TRUE(window.ready());
  auto x = connect();
  // Locks Caps Lock through XKB, as a user would.
  XkbLockModifiers(x->display(), XkbUseCoreKbd, LockMask, LockMask);
  x->sync();

  ASSERT_TRUE(XTestKeyboard().create_simulator()->type_text("Abc"));
  EXPECT_TRUE(window.wait_for_text("Abc")) << window.text();
  XkbStateRec state{};
  XkbGetState(x->display(), XkbUseCoreKbd, &state);
  // Typing must leave Caps Lock locked as it was found.
  EXPECT_TRUE(state.locked_mods & LockMask) << "Caps Lock was not put back";
  // Unlocked again so later tests start without it.
  XkbLockModifiers(x->display(), XkbUseCoreKbd, LockMask, 0);
  x->sync();
}

TEST(XTestKeyboard, ModifiersTheUserStillHoldsAreReleasedFirst) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  TextWindow window;
  ASSERT_TRUE(window.ready());
  auto x = connect();
  // The user still holds Shift from the hotkey.
  XTestFakeKeyEvent(x->display(), XKeysymToKeycode(x->display(), XK_Shift_L), True, CurrentTime);
  x->sync();
  ASSERT_TRUE(key_down(*x, XK_Shift_L));

  // Creating the simulator releases the held Shift, so the click types a lowercase "v".
  auto simulator = XTestKeyboard().create_simulator();
  EXPECT_FALSE(key_down(*x, XK_Shift_L));
  ASSERT_TRUE(simulator->click(Key::V));
  EXPECT_TRUE(window.wait_for_text("v")) << window.text();
}

TEST(XTestKeyboard, ADiscardedSimulatorReleasesTheKeysItHeld) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  auto x = connect();
  {
    auto simulator = XTestKeyboard().create_simulator();
    // Control stays pressed while Shift is pressed and released again.
    ASSERT_TRUE(simulator->press(Key::Control));
    ASSERT_TRUE(simulator->press(Key::Shift));
    ASSERT_TRUE(simulator->release(Key::Shift));
    EXPECT_TRUE(key_down(*x, XK_Control_L));
  }
  // Leaving the scope destroys the simulator, which releases Control.
  EXPECT_FALSE(key_down(*x, XK_Control_L));
  EXPECT_FALSE(key_down(*x, XK_Shift_L));
}

TEST(XTestKeyboard, AnUnreachableDisplayFailsEveryEventWithItsReason) {
  XTestKeyboardConfig config;
  config.display_name = ":4242";
  // create_simulator still returns a simulator; each event then fails with the reason the display
  // could not be opened.
  auto simulator = XTestKeyboard(config).create_simulator();
  const auto pressed = simulator->press(Key::Control);
  ASSERT_FALSE(pressed.has_value());
  EXPECT_EQ(pressed.error(), "cannot open the X display \":4242\"");
  EXPECT_FALSE(simulator->type_text("abc").has_value());
}

}  // namespace
}  // namespace tamberly::platform
