// Names the calling thread for debuggers, `top -H` and crash reports.
#pragma once

#include <string_view>

namespace tamberly::core {

// Linux keeps at most 15 bytes of a thread name; a longer name is cut to its first 15 bytes
// ("offline-engine-watcher" shows as "offline-engine-").
void set_current_thread_name(std::string_view name);

}  // namespace tamberly::core
