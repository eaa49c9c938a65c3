// The hotkey start-up: builds the live bindings from the stored settings and starts the backend that
// turns key presses into recording commands, the keyboard listener when it can, else the toggle-only
// global shortcut.
//
//   auto hotkeys = shortcut::init_hotkeys(dictation_port, shortcut::hotkey_texts(settings));
//   // register *hotkeys.bindings and *hotkeys.status with the application; keep hotkeys.backend alive
//
// Logs to `tamberly::shortcut`. Never fails: every failure ends in the fallback, or in no hotkeys and
// a status that says so.
#pragma once

#include "models/settings.h"
#include "shortcut/active_hotkeys.h"
#include "shortcut/dictation_port.h"
#include "shortcut/hotkey_backend.h"
#include "shortcut/shortcut_status.h"

#include <functional>
#include <memory>
#include <string>

namespace tamberly::shortcut {

// The four stored texts of the two bindings: key names and modifier lists as JSON text.
struct HotkeyTexts {
  std::string toggle_key;
  std::string toggle_modifiers;
  std::string ptt_key;
  std::string ptt_modifiers;
};

HotkeyTexts hotkey_texts(const models::Settings& settings);

// The live bindings of the stored texts: an unknown key name gives the binding's default key, a
// modifier list that is unreadable or names no known modifier gives the default list. Neither is
// logged, and the stored settings stay as they are.
BindingPair live_bindings_from_texts(const HotkeyTexts& texts);

// How each backend is started; tests put their own in.
struct HotkeyBackendStarters {
  std::function<BackendStart(const BackendContext&)> keyhook;
  std::function<BackendStart(const BackendContext&)> global_shortcut;
};

// The X11 listener and the X11 global shortcut.
HotkeyBackendStarters x11_backend_starters();

struct Hotkeys {
  std::shared_ptr<ActiveHotkeys> bindings;
  std::shared_ptr<ShortcutStatusCell> status;
  std::unique_ptr<IHotkeyBackend> backend;  // the backend in use; none when no hotkey works
};

Hotkeys init_hotkeys(const DictationPortPtr& dictation, const HotkeyTexts& texts,
                     const HotkeyBackendStarters& starters = x11_backend_starters());

}  // namespace tamberly::shortcut
