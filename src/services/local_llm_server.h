// The local language-model server (Ollama) as the rest of the program drives it: whether it is
// installed, starting it when a feature needs it, and stopping the server the program started
// itself. The server's manager registers itself under this interface in the shared-state registry;
// until it does, nothing starts or stops.
//
// Every operation may block (process start, health checks, waiting for an end): call them from the
// task or blocking pool, never from the event-loop thread.
#pragma once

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
};

}  // namespace tamberly::services
