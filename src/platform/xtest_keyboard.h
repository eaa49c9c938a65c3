// Keyboard input simulation on X11 with the XTEST extension. Each simulator has a connection of its
// own; on creation it releases the modifier keys the user still holds (a Shift held from the
// hotkey would turn Ctrl+V into Ctrl+Shift+V, and typed text into capitals or shortcuts).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/keyboard.h"

namespace tamberly::platform {

struct XTestKeyboardConfig {
  std::string display_name;  // empty: $DISPLAY
  // Characters the keyboard layout lacks are typed through a spare key code mapped to them for the
  // moment; applications need this long to pick up each change of the key map.
  std::chrono::milliseconds keymap_settle_ms{20};
};

class XTestKeyboard final : public IKeyboard {
 public:
  explicit XTestKeyboard(XTestKeyboardConfig config = {}) : config_(std::move(config)) {}
  std::unique_ptr<IKeySimulator> create_simulator() override;

 private:
  const XTestKeyboardConfig config_;
};

}  // namespace tamberly::platform
