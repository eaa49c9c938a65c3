// The widget's recording commands: start or stop a dictation, and where it stands. Both only read the
// shared state and talk to the coordinator through its channel; the coordinator alone changes the
// state and announces it ("recording-state-changed"). Log target `tamberly`.
#pragma once

#include "coordinator/app_state.h"
#include "models/recording_state.h"

namespace tamberly::commands {

// Idle: sends StartRecording; Recording: sends StopRecording; Processing: sends nothing (a
// dictation being processed is never interrupted) and leaves a debug record. Never fails: whether
// the coordinator acts on the command is its own business, and a lost command is logged there.
void toggle_recording(const coordinator::AppState& state);

// The state at the moment of the call.
models::RecordingState get_recording_state(const coordinator::AppState& state);

}  // namespace tamberly::commands
