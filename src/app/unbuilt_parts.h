// Stand-ins for parts of the program that are not built yet, so that the start-up wires the dictation
// the way it will run once they exist. Each says plainly that its feature is not available; none
// pretends to work. Replace each with the real part when it lands:
//   - TrayIconPlaceholder       -> the tray icon
#pragma once

#include <atomic>

#include "coordinator/tray_icon.h"

namespace tamberly::app {

// The coordinator refreshes the tray icon at every state change; without a tray there is nothing to
// refresh. The first call says so in the log.
class TrayIconPlaceholder final : public coordinator::ITrayIcon {
 public:
  void update_tray_icon() override;

 private:
  std::atomic<bool> told_{false};
};

}  // namespace tamberly::app
