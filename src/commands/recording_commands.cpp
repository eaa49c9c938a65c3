#include "commands/recording_commands.h"

#include "core/logging.h"

namespace tamberly::commands {

void toggle_recording(const coordinator::AppState& state) {
  // Decided on a copy: the mutex is released before sending. Two quick calls may both see Idle; the
  // coordinator's debounce and its idle check make the second start harmless.
  const auto current = coordinator::recording_state(*state.recording_state);
  switch (current) {
    case models::RecordingState::Idle:
      coordinator::send_coordinator_command(state.command_tx, coordinator::CoordinatorCommand::StartRecording);
      break;
    case models::RecordingState::Recording:
      coordinator::send_coordinator_command(state.command_tx, coordinator::CoordinatorCommand::StopRecording);
      break;
    case models::RecordingState::Processing:
      core::logger("tamberly")
          ->debug("toggle_recording: 現在の状態 ({}) では操作不可", models::recording_state_name(current));
      break;
  }
}

models::RecordingState get_recording_state(const coordinator::AppState& state) {
  return coordinator::recording_state(*state.recording_state);
}

}  // namespace tamberly::commands
