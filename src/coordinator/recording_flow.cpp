/*
 * Returns the recording state to Idle at the end of a processing. The new state is stored under
 * its lock, then the tray is refreshed and the change announced after the lock is released.
 */
#include "coordinator/recording_flow.h"

#include "core/logging.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace tamberly::coordinator {

void finish_processing(core::IEventSink& events, ITrayIcon& tray, SharedRecordingState& state) {
  auto log = core::logger("tamberly::coordinator");
  state.with_lock([&](RecordingState& current) {
    log->debug("状態遷移: {} → Idle", models::recording_state_name(current));
    current = RecordingState::Idle;
  });
  tray.update_tray_icon();
  // A failed emission only warns, because the state is already Idle and the next StartRecording
  // will be accepted.
  try {
    events.emit(kRecordingStateChangedEvent, nlohmann::json(RecordingState::Idle));
  } catch (const std::exception& error) {
    log->warn("recording-state-changedイベントの発行に失敗: {}", error.what());
  }
}

}  // namespace tamberly::coordinator
