// Keyboard input simulation: key chords and typed text delivered to the application that has the
// keyboard focus, as if the user had typed them. xtest_keyboard.h has the X11 implementation.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tamberly::platform {

// The keys the program presses by name. `V` is the key that produces the letter v in the current
// keyboard layout.
enum class Key { Control, Shift, Enter, Insert, V };

// One short run of key events (a chord, a typed text). Not thread-safe; use it from one thread.
// Discarding it releases every key it pressed and did not release.
class IKeySimulator {
 public:
  virtual ~IKeySimulator() = default;
  virtual std::expected<void, std::string> press(Key key) = 0;
  virtual std::expected<void, std::string> release(Key key) = 0;
  // Press and release.
  virtual std::expected<void, std::string> click(Key key) = 0;
  // Types the text character by character, whatever the keyboard layout (line breaks as Enter).
  virtual std::expected<void, std::string> type_text(std::string_view text) = 0;
};

// Thread-safe factory of simulators. Creating one never fails: a simulator that cannot reach the
// keyboard reports why on its first event.
class IKeyboard {
 public:
  virtual ~IKeyboard() = default;
  virtual std::unique_ptr<IKeySimulator> create_simulator() = 0;
};

}  // namespace tamberly::platform
