/*
 * Sends coordinator commands without waiting for their outcome, and reads the shared recording
 * state under its mutex, returning a copy so the caller holds no lock.
 */
#include "shortcut/coordinator_link.h"

#include "core/logging.h"

namespace tamberly::shortcut {

void send_coordinator_command(const core::Sender<CoordinatorCommand>& sender, CoordinatorCommand command) {
  if (!sender.send(command)) {
    core::logger("tamberly::coordinator")->error("Coordinatorへのイベント送信に失敗: {}", "channel closed");
  }
}

RecordingState recording_state(const SharedRecordingState& shared) {
  std::lock_guard lock(shared.mutex);
  return shared.value;
}

}  // namespace tamberly::shortcut
