// AppState: what the rest of the program holds of the coordinator, registered once at start-up. Every
// producer of commands copies `command_tx`; everyone who needs to know where the dictation stands
// reads `recording_state`.
#pragma once

#include "coordinator/coordinator_command.h"
#include "coordinator/shared_recording_state.h"

#include <memory>

namespace tamberly::coordinator {

struct AppState {
  CoordinatorCommandSender command_tx;
  std::shared_ptr<SharedRecordingState> recording_state;
};

}  // namespace tamberly::coordinator
