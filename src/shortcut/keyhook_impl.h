// The primary hotkey backend: the keyboard listener thread "keyhook-listener".
//
// On X there is no system-wide hook that sees every key before the applications; the listener
// instead holds passive grabs on the root window for the main key of each active binding (under the
// binding's modifiers, with any other hotkey modifier or lock held besides). A grabbed key event goes
// to the listener only, so the application in front never sees it; while a grabbed key stays down
// the server sends every key event to the listener, and the release of the grabbed key ends that.
// Each event goes through KeyEventHandler, which decides and asks the dictation. Both hotkeys
// work, push-to-talk included: the connection reports held keys without repeated releases.
//
// The grabs follow ActiveHotkeys: a change, a suspension or a resumption re-grabs at once, and the
// write that made it returns once the new grabs are in place (a few seconds at most). A binding
// whose combination another X client holds is listed in the status and tried again every few seconds.
#pragma once

#include "shortcut/hotkey_backend.h"

#include <chrono>

namespace tamberly::shortcut {

// How long the listener waits before trying again to grab a binding that another client holds.
inline constexpr std::chrono::milliseconds kGrabRetryInterval{5000};

// Connects to the X server, grabs the bindings (their availability is in the status when this
// returns) and starts the listener thread. Fails when the connection, the held-key reporting or the
// thread cannot be had.
BackendStart start_keyhook_backend(const BackendContext& context);

}  // namespace tamberly::shortcut
