// The one current RecordingState, shared between the coordinator thread (writer), the processing task
// (its final reset) and every reader (hotkeys, tray, widget menu, commands).
//
// Thread-safety: every member may be called from any thread. The mutex is held only to copy or store
// the value, except that emit_recording_state keeps it from its log through the event, so that
// readers never see a state whose announcement is still on its way. Never take the Database lock
// while holding it.
#pragma once

#include "core/event_sink.h"
#include "models/recording_state.h"

#include <mutex>
#include <string_view>

namespace tamberly::coordinator {

using models::RecordingState;

// Announces every state change to the web interface; the payload is the state's JSON string.
inline constexpr std::string_view kRecordingStateChangedEvent = "recording-state-changed";

class SharedRecordingState {
 public:
  RecordingState get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Runs `fn(RecordingState&)` with the mutex held.
  template <typename F>
  decltype(auto) with_lock(F&& fn) {
    std::lock_guard lock(mutex_);
    return fn(value_);
  }

 private:
  mutable std::mutex mutex_;
  RecordingState value_ = RecordingState::Idle;
};

// A copy of the current state.
inline RecordingState recording_state(const SharedRecordingState& state) {
  return state.get();
}

// Stores `next` and emits "recording-state-changed" with it, logging the transition first. A failed
// emission is logged and leaves the state changed.
void emit_recording_state(core::IEventSink& events, SharedRecordingState& state, RecordingState next);

}  // namespace tamberly::coordinator
