/*
 * Tears down the run's leftover services; resetting members that are already empty is what makes a
 * second call do nothing.
 */
#include "app/running_services.h"

namespace tamberly::app {

void shut_down_running_services(RunningServices& running, core::StateRegistry& states) {
  running.hotkeys.reset();
  states.release_all();
  running.coordinator.reset();
}

}  // namespace tamberly::app
