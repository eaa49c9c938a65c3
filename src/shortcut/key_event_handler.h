// The keyboard listener's decision for each key event: keep track of the keys held down, compare them
// with the live bindings and ask the dictation to start or stop recording.
//
//   toggle: its combination pressed while idle requests StartRecording, otherwise StopRecording;
//   push-to-talk: pressed while idle sends StartRecording, and the release of its main key sends
//   StopRecording (whatever the order in which the keys come up).
//
// A held hotkey fires once: a key down of a key already held is an automatic repeat and only passes.
// The answer says whether the event should reach the application in front (Pass) or be kept from it
// (Swallow); only the key down that triggered an action, and the push-to-talk release that ended one,
// are swallowed.
//
// Thread-safety: on_key_event and sync_held_modifiers are called by the listener thread only; the
// bindings may change under it at any time (they are read under their lock on every event).
#pragma once

#include "shortcut/active_hotkeys.h"
#include "shortcut/dictation_port.h"
#include "shortcut/key_names.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tamberly::shortcut {

enum class KeyEventKind { KeyDown, KeyUp, Other };

struct KeyEvent {
  KeyEventKind kind = KeyEventKind::Other;
  KeyCode key;  // meaningful for KeyDown and KeyUp
};

enum class HookAnswer { Pass, Swallow };

// Whether sync_held_modifiers also forgets the held keys that are not modifiers.
enum class OtherHeldKeys { Keep, Forget };

class KeyEventHandler {
 public:
  KeyEventHandler(DictationPortPtr dictation, std::shared_ptr<const ActiveHotkeys> bindings)
      : dictation_(std::move(dictation)), bindings_(std::move(bindings)) {}

  HookAnswer on_key_event(const KeyEvent& event);

  // Makes the modifier keys of the held set agree with the modifier pairs that the X server reports
  // held (each pair given by its left key; a held right key is kept as it is). The listener sees only
  // the key events of its grabs, so this is how it learns of modifier presses and releases that went
  // to other applications. `other` = Forget drops the other keys as well: when a grab starts, any key
  // still in the set was released where the listener could not see it.
  void sync_held_modifiers(const std::vector<KeyCode>& held_pairs, OtherHeldKeys other);

  bool ptt_active() const { return ptt_active_.load(); }
  KeyCodeSet pressed_keys() const;

 private:
  HookAnswer on_key_down(KeyCode key);
  HookAnswer on_key_up(KeyCode key);

  DictationPortPtr dictation_;
  std::shared_ptr<const ActiveHotkeys> bindings_;
  mutable std::mutex pressed_mutex_;
  KeyCodeSet pressed_keys_;
  std::atomic<bool> ptt_active_{false};
};

}  // namespace tamberly::shortcut
