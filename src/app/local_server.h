// The local language-model server that the program may have started itself, as the exit sees it.
// The server's manager registers itself under this interface.
#pragma once

#include <chrono>
#include <memory>

#include "core/runtime.h"

namespace tamberly::app {

class ILocalLlmServer {
 public:
  virtual ~ILocalLlmServer() = default;
  // Stops the server child that the program started and waits for its end; returns at once when
  // there is none. May block for as long as the child takes.
  virtual void stop_started_server() = 0;
};

enum class ServerStop { Finished, TimedOut };

inline constexpr std::chrono::milliseconds kServerStopTimeout{10'000};

// Runs the stop on the blocking pool and waits at most `timeout`. When the time passes first the
// stop is abandoned (left running, never awaited) and the timeout warning is logged.
ServerStop shutdown_local_server_with_timeout(core::Runtime& runtime, std::shared_ptr<ILocalLlmServer> server,
                                              std::chrono::milliseconds timeout = kServerStopTimeout);

}  // namespace tamberly::app
