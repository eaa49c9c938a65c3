/*
 * Maps a settings change onto the server: stop when not needed, start when needed and installed.
 */
#include "services/local_llm_server.h"

namespace tamberly::services {

void follow_server_need(ILocalLlmServer& server, ServerNeed need, ServerInstalled installed,
                        const std::function<void(const core::AppError&)>& on_start_failure) {
  if (need == ServerNeed::NotNeeded) {
    server.stop_started_server();
    return;
  }
  if (installed == ServerInstalled::No) return;
  // A start failure is reported only when a handler was given.
  if (auto started = server.ensure_server(); !started && on_start_failure) on_start_failure(started.error());
}

}  // namespace tamberly::services
