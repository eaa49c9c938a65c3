// What the hotkeys need of the transcription coordinator: the sending end of its command channel and
// the shared recording state, read to decide between starting and stopping.
#pragma once

#include "core/channel.h"

#include <memory>
#include <mutex>

namespace tamberly::shortcut {

enum class CoordinatorCommand { StartRecording, StopRecording };
enum class RecordingState { Idle, Recording, Processing };

// The recording state that the coordinator thread writes and everyone else reads.
struct SharedRecordingState {
  mutable std::mutex mutex;
  RecordingState value = RecordingState::Idle;
};

struct CoordinatorLink {
  core::Sender<CoordinatorCommand> command_tx;
  std::shared_ptr<SharedRecordingState> recording_state;
};

// Queues `command` for the coordinator and returns at once; a failed send is logged, not reported.
void send_coordinator_command(const core::Sender<CoordinatorCommand>& sender, CoordinatorCommand command);

// A copy of the current state, read under its mutex.
RecordingState recording_state(const SharedRecordingState& shared);

}  // namespace tamberly::shortcut
