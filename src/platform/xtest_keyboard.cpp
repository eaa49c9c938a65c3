/*
 * Turns abstract key presses into XTEST fake key events on a private X connection, and hands text
 * typing to type_unicode_text. The constructor opens the connection and checks for XTEST. If
 * either step fails, x_ stays empty and unavailable_ holds the reason, which every later call
 * returns. Keys are mapped to key codes by keycode and sent by send, which syncs so that server
 * errors surface at once. press and release track held codes in held_ so the destructor can
 * release whatever is still down.
 */
#include "platform/xtest_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

#include <fmt/ranges.h>

#include "core/logging.h"
#include "core/utf8.h"
#include "platform/x11_connection.h"
#include "platform/x11_text_typer.h"

namespace tamberly::platform {
namespace {

class XTestKeySimulator final : public IKeySimulator {
 public:
  explicit XTestKeySimulator(const XTestKeyboardConfig& config) : settle_(config.keymap_settle_ms) {
    x_ = X11Connection::open(config.display_name);
    if (!x_) {
      unavailable_ = X11Connection::unreachable_message(config.display_name);
      return;
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x_->display(), &event_base, &error_base, &major, &minor)) {
      unavailable_ = "the X server has no XTEST extension";
      // Dropping the connection makes every later call report unavailable_, the same path as a
      // failed open.
      x_.reset();
      return;
    }
    release_held_modifiers();
  }

  ~XTestKeySimulator() override {
    if (!x_) return;
    // Releases go in reverse order of the presses, so with Control then V pressed, V goes up
    // before Control. A key pressed twice has two entries and so gets two releases.
    for (auto code = held_.rbegin(); code != held_.rend(); ++code)
      XTestFakeKeyEvent(x_->display(), *code, False, CurrentTime);
    x_->sync();
  }

  std::expected<void, std::string> press(Key key) override {
    auto code = keycode(key);
    if (!code) return std::unexpected(code.error());
    // The code enters held_ only after the server accepted the press, so a refused press is never
    // released later.
    if (auto sent = send(*code, true); !sent) return sent;
    held_.push_back(*code);
    return {};
  }

  std::expected<void, std::string> release(Key key) override {
    auto code = keycode(key);
    if (!code) return std::unexpected(code.error());
    if (auto sent = send(*code, false); !sent) return sent;
    // Only the first matching entry is removed: a key pressed twice needs two releases to leave
    // held_.
    if (const auto found = std::ranges::find(held_, *code); found != held_.end()) held_.erase(found);
    return {};
  }

  // A click leaves held_ untouched, so it leaves nothing for the destructor to release.
  std::expected<void, std::string> click(Key key) override {
    auto code = keycode(key);
    if (!code) return std::unexpected(code.error());
    if (auto sent = send(*code, true); !sent) return sent;
    return send(*code, false);
  }

  std::expected<void, std::string> type_text(std::string_view text) override {
    if (!x_) return std::unexpected(unavailable_);
    // The text is decoded from UTF-8 first; settle_ is passed on as the wait after each key map
    // change.
    return type_unicode_text(*x_, core::decode_utf8(text), settle_);
  }

 private:
  std::expected<KeyCode, std::string> keycode(Key key) {
    if (!x_) return std::unexpected(unavailable_);
    KeySym keysym = NoSymbol;
    switch (key) {
      case Key::Control: keysym = XK_Control_L; break;
      case Key::Shift: keysym = XK_Shift_L; break;
      case Key::Enter: keysym = XK_Return; break;
      case Key::Insert: keysym = XK_Insert; break;
      case Key::V: keysym = XK_v; break;  // searched in every group of the layout
    }
    // XKeysymToKeycode gives 0 when no key of the current layout produces the keysym, and that
    // case is reported as an error naming the keysym.
    const KeyCode code = XKeysymToKeycode(x_->display(), keysym);
    if (code == 0)
      return std::unexpected(fmt::format("no key produces {} in the keyboard layout", XKeysymToString(keysym)));
    return code;
  }

  std::expected<void, std::string> send(KeyCode code, bool down) {
    if (!XTestFakeKeyEvent(x_->display(), code, down ? True : False, CurrentTime))
      return std::unexpected("the X server refused the key event");
    // Syncing waits for the server, so an error caused by this event is reported here rather than
    // at a later call.
    if (auto error = x_->sync()) return std::unexpected("the X server refused the key event: " + *error);
    return {};
  }

  // Modifiers still held from the hotkey would combine with every key sent here. Lock keys are
  // left alone: releasing a held Caps Lock may toggle it.
  void release_held_modifiers() {
    Display* display = x_->display();
    // XQueryKeymap fills 32 bytes with one bit per key code from 0 to 255; for example, code 50 is
    // bit 2 of byte 6.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    if (modifiers == nullptr) return;
    std::vector<std::string> released;
    // The modifier map has 8 rows (Shift, Lock, Control, Mod1 to Mod5), each max_keypermod codes
    // wide, with unused slots set to 0.
    for (int index = 0; index < 8; ++index) {
      if (index == LockMapIndex) continue;
      for (int k = 0; k < modifiers->max_keypermod; ++k) {
        const KeyCode code = modifiers->modifiermap[index * modifiers->max_keypermod + k];
        if (code == 0 || (keys[code / 8] & (1 << (code % 8))) == 0) continue;
        // The group 0, level 0 keysym identifies lock keys that sit in rows other than Lock, such
        // as Num Lock in a Mod row.
        const KeySym keysym = XkbKeycodeToKeysym(display, code, 0, 0);
        if (keysym == XK_Num_Lock || keysym == XK_Caps_Lock || keysym == XK_Shift_Lock) continue;
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        const char* name = XKeysymToString(keysym);
        released.emplace_back(name != nullptr ? name : std::to_string(code));
      }
    }
    XFreeModifiermap(modifiers);
    // Flushes the releases to the server before any key is sent by this simulator.
    x_->sync();
    if (!released.empty())
      core::logger("tamberly::platform::x11")
          ->debug("押されたままの修飾キーを離しました: {}", fmt::join(released, ", "));
  }

  std::chrono::milliseconds settle_;
  std::unique_ptr<X11Connection> x_;
  std::string unavailable_;
  std::vector<KeyCode> held_;
};

}  // namespace

// Each call builds a simulator with its own connection, which again releases whatever modifiers
// are held at that moment.
std::unique_ptr<IKeySimulator> XTestKeyboard::create_simulator() {
  return std::make_unique<XTestKeySimulator>(config_);
}

}  // namespace tamberly::platform
