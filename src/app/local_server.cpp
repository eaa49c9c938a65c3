/*
 * Stops the local language-model server on the blocking pool and reports whether the stop finished
 * within the timeout; a null server counts as finished at once.
 */
#include "app/local_server.h"

#include <future>

#include "core/logging.h"

namespace tamberly::app {

ServerStop shutdown_local_server_with_timeout(core::Runtime& runtime, std::shared_ptr<services::ILocalLlmServer> server,
                                              std::chrono::milliseconds timeout) {
  if (!server) return ServerStop::Finished;
  // The lambda holds the shared pointer, which keeps the server alive even after a timeout
  // abandons the wait.
  auto stopped = runtime.spawn_blocking([server] { server->stop_started_server(); });
  if (stopped.wait_for(timeout) == std::future_status::ready) return ServerStop::Finished;
  core::logger("tamberly")->warn("Ollamaサーバーのシャットダウンがタイムアウト（10秒）しました");
  return ServerStop::TimedOut;
}

}  // namespace tamberly::app
