// The local language-model server (Ollama) as the rest of the program drives it: whether it is
// installed, starting it when a feature needs it, and stopping the server the program started
// itself. The server's manager registers itself under this interface in the shared-state registry;
// until it does, nothing starts or stops.
//
// Every operation may block (process start, health checks, waiting for an end): call them from the
// task or blocking pool, never from the event-loop thread.
#pragma once

#include <functional>
#include <string>

#include "core/app_error.h"

namespace tamberly::services {

class ILocalLlmServer {
 public:
  virtual ~ILocalLlmServer() = default;

  // True when the server's executable of the pinned version is installed.
  virtual bool is_installed() = 0;

  // Makes sure the server answers: starts the installed executable when none answers and waits
  // until it is ready, giving up after its start time-out.
  virtual core::AppResult<void> ensure_server() = 0;

  // Stops the server child that the program started and waits for its end; returns at once when
  // there is none.
  virtual void stop_started_server() = 0;

  // Queues `task` behind the server tasks queued before it: they run one after another, in the
  // order queued, off the caller's thread. Returns at once. The side tasks of settings changes (the
  // settings page, the tray, the widget) go through here, so the last change wins.
  virtual void run_in_order(std::string name, std::function<void(ILocalLlmServer&)> task) = 0;
};

// Whether the stored settings ask for the local server (needs_local_llm_server).
enum class ServerNeed { Needed, NotNeeded };

// Whether the server's executable is there.
enum class ServerInstalled { Yes, No };

// The side task of a settings change: needed and installed, the server is started (a failure goes
// to `on_start_failure`, whose log text each caller words itself); needed but not installed,
// nothing (no download starts here); not needed, the server the program started is stopped.
void follow_server_need(ILocalLlmServer& server, ServerNeed need, ServerInstalled installed,
                        const std::function<void(const core::AppError&)>& on_start_failure);

}  // namespace tamberly::services
