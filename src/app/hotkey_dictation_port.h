// The hotkeys' port wired to the transcription coordinator: requests go on its command channel,
// and the dictation counts as idle while the shared recording state says Idle.
#pragma once

#include "coordinator/app_state.h"
#include "shortcut/dictation_port.h"

namespace tamberly::app {

shortcut::DictationPortPtr coordinator_dictation_port(coordinator::AppState app_state);

}  // namespace tamberly::app
