/*
 * Stores a new recording state and announces it in one step under the state's mutex, so the stored
 * value and its event stay in step.
 */
#include "coordinator/shared_recording_state.h"

#include "core/logging.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace tamberly::coordinator {

void emit_recording_state(core::IEventSink& events, SharedRecordingState& state, RecordingState next) {
  auto log = core::logger("tamberly::coordinator");
  state.with_lock([&](RecordingState& current) {
    log->info("状態遷移: {} → {}", models::recording_state_name(current), models::recording_state_name(next));
    current = next;
    // The emission happens inside the lock, so a reader calling get() waits until the announcement
    // has gone out. A throwing sink is logged here and leaves the new state stored.
    try {
      events.emit(kRecordingStateChangedEvent, nlohmann::json(next));
      log->info("recording-state-changedイベントを発行: {}", models::recording_state_name(next));
    } catch (const std::exception& error) {
      log->error("recording-state-changedイベントの発行に失敗: {}", error.what());
    }
  });
}

}  // namespace tamberly::coordinator
