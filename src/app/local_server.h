// The exit's stop of the local language-model server that the program may have started itself.
#pragma once

#include <chrono>
#include <memory>

#include "core/runtime.h"
#include "services/local_llm_server.h"

namespace tamberly::app {

enum class ServerStop { Finished, TimedOut };

inline constexpr std::chrono::milliseconds kServerStopTimeout{10'000};

// Runs the stop on the blocking pool and waits at most `timeout`. When the time passes first the
// stop is abandoned (left running, never awaited) and the timeout warning is logged.
ServerStop shutdown_local_server_with_timeout(core::Runtime& runtime, std::shared_ptr<services::ILocalLlmServer> server,
                                              std::chrono::milliseconds timeout = kServerStopTimeout);

}  // namespace tamberly::app
