// The fallback hotkey backend, used only when the keyboard listener cannot start: a global shortcut
// for the toggle hotkey alone, reporting presses only (push-to-talk needs releases and is not
// offered). It asks nothing of the X server beyond a plain key grab, so it also works where the
// server cannot report held keys without repeated releases; repeats are recognised by their time
// stamps instead.
//
// The shortcut is written as text ("Ctrl+Shift+Space") from the toggle binding and parsed like any
// shortcut text. It follows the toggle binding: a change grabs the new combination, a suspension
// releases it until the binding is resumed.
#pragma once

#include "shortcut/active_hotkeys.h"
#include "shortcut/dictation_port.h"
#include "shortcut/hotkey_backend.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::shortcut {

// The shortcut text of a binding: "Alt", "Ctrl", "Super", "Shift" for its modifiers (in binding
// order), then the key as "Escape", "F1".."F12", "Enter", "Space", "Tab", "0".."9" or "A".."Z",
// joined with "+". A key outside these is written as the default toggle key, "Space".
std::string shortcut_text(const LiveBinding& binding);

struct Shortcut {
  std::vector<KeyCode> modifiers;
  KeyCode key;
};

// Reads a shortcut text: "+"-separated, modifiers first ("Alt", "Ctrl", "Super", "Shift"), the key
// last. Fails with a description of the first part that is not understood.
std::expected<Shortcut, std::string> parse_shortcut(std::string_view text);

enum class ShortcutState { Pressed, Released };

// The toggle: a press starts a recording when idle and stops it otherwise; a release does nothing.
void on_global_shortcut(IDictationPort& dictation, ShortcutState state);

// Registers the toggle binding's shortcut and starts the thread "global-shortcut". Fails with
// "ショートカットのパースに失敗: {}" or "ショートカットの登録に失敗: {}".
BackendStart start_global_shortcut_backend(const BackendContext& context);

}  // namespace tamberly::shortcut
