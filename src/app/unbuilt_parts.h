// Stand-ins for parts of the program that are not built yet, so that the start-up wires the dictation
// the way it will run once they exist. Each says plainly that its feature is not available; none
// pretends to work. Replace each with the real part when it lands:
//   - UnavailableOllamaServer   -> the Ollama manager (installs, starts and stops the local server)
//   - TrayIconPlaceholder       -> the tray icon
#pragma once

#include <atomic>

#include "coordinator/tray_icon.h"
#include "services/ollama_server.h"

namespace tamberly::app {

// A dictation that needs the local language-model server fails with a server error that says so.
class UnavailableOllamaServer final : public services::IOllamaServer {
 public:
  core::AppResult<void> ensure_ollama_server() override;
};

// The coordinator refreshes the tray icon at every state change; without a tray there is nothing to
// refresh. The first call says so in the log.
class TrayIconPlaceholder final : public coordinator::ITrayIcon {
 public:
  void update_tray_icon() override;

 private:
  std::atomic<bool> told_{false};
};

}  // namespace tamberly::app
