#include "shell/main_thread.h"

#include <glib.h>

#include "core/runtime.h"

namespace tamberly::shell {

void run_on_main(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  // An idle source always queues, so the event-loop thread can post to itself without re-entering.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        core::run_guarded("run_on_main", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool is_main_thread() {
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

}  // namespace tamberly::shell
