// What the start-up leaves running besides the registered states: the coordinator's thread and the
// hotkey backend. Owned by run(), filled by setup, ended by shut_down_running_services.
#pragma once

#include <memory>
#include <optional>

#include "coordinator/transcription_coordinator.h"
#include "core/state_registry.h"
#include "shortcut/hotkey_backend.h"

namespace tamberly::app {

struct RunningServices {
  std::optional<coordinator::CoordinatorThread> coordinator;
  std::unique_ptr<shortcut::IHotkeyBackend> hotkeys;
};

// Ends the run's services in the order that lets each one finish: the hotkeys stop (no new
// commands), the registry lets go of every state (among them the coordinator's last outside command
// sender), then the coordinator's thread is joined; it stops a recording still running and hands
// it to the processing, which the runtime then waits for. Call it after the event loop has ended and
// before the runtime goes; calling it again does nothing.
void shut_down_running_services(RunningServices& running, core::StateRegistry& states);

}  // namespace tamberly::app
