/*
 * Runs a job on a joined pthread with a chosen stack size, and uses it to build the application
 * context off the main thread, turning an exception into an error message and any failure into
 * process exit.
 */
#include "app/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/fatal.h"

namespace tamberly::app {
namespace {

struct ThreadJob {
  const char* name;
  const std::function<void()>* job;
};

void* thread_main(void* data) {
  const auto* work = static_cast<const ThreadJob*>(data);
  pthread_setname_np(pthread_self(), work->name);
  (*work->job)();
  return nullptr;
}

}  // namespace

bool run_on_thread_with_stack(const char* name, std::size_t stack_bytes, const std::function<void()>& job) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  // The thread reads `work` and `job` through pointers into this frame, so the call must join the
  // thread before returning.
  ThreadJob work{name, &job};
  pthread_t thread{};
  const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, &thread_main, &work) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return true;
}

ApplicationContext generated_context_or_exit(const ContextBuilder& build) {
  std::optional<std::expected<ApplicationContext, std::string>> built;
  const bool ran = run_on_thread_with_stack("context", kContextThreadStackBytes, [&] {
    try {
      built = build();
    } catch (const std::exception& error) {
      built = std::unexpected(std::string(error.what()));
    }
  });
  if (!ran) fatal("unable to create thread with 8MiB stack");
  // Once the thread has run, `built` is always set, because the lambda assigns it on both the
  // value path and the exception path.
  if (!built->has_value()) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n", built->error().c_str());
    std::fflush(stderr);
    std::exit(kFatalExitStatus);
  }
  return std::move(**built);
}

}  // namespace tamberly::app
