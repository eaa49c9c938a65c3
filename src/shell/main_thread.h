// The event-loop thread (GTK's main context) owns windows, web views, tray and menus. Other
// threads hand work to it with run_on_main.
#pragma once

#include <functional>

namespace tamberly::shell {

// Queues `fn` to run on the event-loop thread and returns at once; callable from any thread,
// including the event-loop thread itself (the call then runs on a later iteration). Exceptions
// thrown by `fn` are logged, never propagated.
void run_on_main(std::function<void()> fn);

// True on the thread that owns GTK's default main context (the event-loop thread).
bool is_main_thread();

}  // namespace tamberly::shell
