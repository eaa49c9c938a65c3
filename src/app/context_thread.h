// Building the application context on a thread of its own with a large stack, as the start-up
// does before anything else.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "app/app_context.h"

namespace tamberly::app {

inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;

// Runs `job` on a new thread named `name` with a stack of `stack_bytes` and waits for it.
// Returns false (without running `job`) when such a thread cannot be created.
bool run_on_thread_with_stack(const char* name, std::size_t stack_bytes, const std::function<void()>& job);

using ContextBuilder = std::function<std::expected<ApplicationContext, std::string>()>;

// The context from `build`, run on the context thread. Never returns on failure: when the thread
// cannot be created the program stops with "unable to create thread with 8MiB stack"; when
// building fails it says so in one line on stderr and exits with status 101.
ApplicationContext generated_context_or_exit(const ContextBuilder& build);

}  // namespace tamberly::app
