#include "shortcut/key_event_handler.h"

#include <algorithm>

namespace tamberly::shortcut {

HookAnswer KeyEventHandler::on_key_event(const KeyEvent& event) {
  switch (event.kind) {
    case KeyEventKind::KeyDown: return on_key_down(event.key);
    case KeyEventKind::KeyUp: return on_key_up(event.key);
    case KeyEventKind::Other: return HookAnswer::Pass;
  }
  return HookAnswer::Pass;
}

HookAnswer KeyEventHandler::on_key_up(KeyCode key) {
  std::lock_guard pressed(pressed_mutex_);
  pressed_keys_.erase(key);
  const bool ptt_release = bindings_->read([&](const BindingPair& bindings) {
    // Only the main key ends a push-to-talk recording; the modifiers may come up in any order.
    if (bindings.ptt.suspended || bindings.ptt.key != key) return false;
    return ptt_active_.exchange(false);
  });
  if (!ptt_release) return HookAnswer::Pass;
  dictation_->request(HotkeyRequest::StopRecording);
  return HookAnswer::Swallow;
}

HookAnswer KeyEventHandler::on_key_down(KeyCode key) {
  std::lock_guard pressed(pressed_mutex_);
  // A key already held: an automatic repeat (or a press whose release went unseen). It passes, so a
  // held hotkey fires once.
  if (!pressed_keys_.insert(key).second) return HookAnswer::Pass;

  return bindings_->read([&](const BindingPair& bindings) {
    // The toggle is tested first: should both bindings match one event, only the toggle fires.
    const LiveBinding& toggle = bindings.toggle;
    if (!toggle.suspended && toggle.key == key && binding_matches(pressed_keys_, toggle.modifiers)) {
      const bool idle = dictation_->activity() == DictationActivity::Idle;
      dictation_->request(idle ? HotkeyRequest::StartRecording : HotkeyRequest::StopRecording);
      return HookAnswer::Swallow;
    }
    const LiveBinding& ptt = bindings.ptt;
    if (!ptt.suspended && ptt.key == key && binding_matches(pressed_keys_, ptt.modifiers)) {
      // Busy (recording by the toggle, or processing): the press does nothing, and is still kept from
      // the application, which would otherwise receive a stray key.
      if (dictation_->activity() == DictationActivity::Idle) {
        dictation_->request(HotkeyRequest::StartRecording);
        ptt_active_.store(true);
      }
      return HookAnswer::Swallow;
    }
    return HookAnswer::Pass;
  });
}

void KeyEventHandler::sync_held_modifiers(const std::vector<KeyCode>& held_pairs, OtherHeldKeys other) {
  std::lock_guard pressed(pressed_mutex_);
  if (other == OtherHeldKeys::Forget) {
    std::erase_if(pressed_keys_, [](const KeyCode& k) { return !is_modifier_key(k); });
  }
  for (const auto& entry : MODIFIER_TWINS) {
    const KeyCode key = entry.key;
    const KeyCode twin = entry.twin;
    const bool held = std::find(held_pairs.begin(), held_pairs.end(), key) != held_pairs.end() ||
                      std::find(held_pairs.begin(), held_pairs.end(), twin) != held_pairs.end();
    if (!held) {
      pressed_keys_.erase(key);
    } else if (!pressed_keys_.contains(key) && !pressed_keys_.contains(twin) &&
               std::find(held_pairs.begin(), held_pairs.end(), key) != held_pairs.end()) {
      pressed_keys_.insert(key);
    }
  }
}

KeyCodeSet KeyEventHandler::pressed_keys() const {
  std::lock_guard pressed(pressed_mutex_);
  return pressed_keys_;
}

}  // namespace tamberly::shortcut
